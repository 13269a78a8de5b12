/*
 * Builds the title-and-version caption and the dotted version string from build-time macros.
 */
#include "app/AppInfo.h"

namespace app {

QString VersionText(int major, int minor, int revision) {
    return Title + QStringLiteral(" v") + QString::number(major) + u'.' + QString::number(minor) +
           QString::number(revision);
}

QString VersionNumber() {
    return QStringLiteral(VALCORIN_VERSION);
}

} // namespace app
