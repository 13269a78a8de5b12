#pragma once

#include <QString>

namespace app {

// The application title: caption of every message box, start of the main window caption.
inline const QString Title = QStringLiteral("VALCORIN Server");

inline constexpr int VersionMajor = 1;
inline constexpr int VersionMinor = 0;
inline constexpr int VersionRevision = 0;

// The title, " v", the major number, "." and the minor number with the revision digits right
// after it (version 1.2.7 reads "1.27").
QString VersionText(int major = VersionMajor, int minor = VersionMinor, int revision = VersionRevision);
// The version as the audit trail's start entries carry it: "1.2.7".
QString VersionNumber();

} // namespace app
