#pragma once

#include <QString>

namespace app {

// The application title: caption of every message box, start of the main window caption.
inline const QString Title = QStringLiteral("VALCORIN Server");

// The project's version (CMake's PROJECT_VERSION), which every program reports.
inline constexpr int VersionMajor = VALCORIN_VERSION_MAJOR;
inline constexpr int VersionMinor = VALCORIN_VERSION_MINOR;
inline constexpr int VersionRevision = VALCORIN_VERSION_PATCH;

// The title, " v", the major number, "." and the minor number with the revision digits right
// after it (version 1.2.7 reads "1.27").
QString VersionText(int major = VersionMajor, int minor = VersionMinor, int revision = VersionRevision);
// The version as the audit trail's start entries and --version carry it: "1.2.7".
QString VersionNumber();

} // namespace app
