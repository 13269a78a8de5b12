#pragma once

#include <QString>

namespace base {

// The reason of a failed system call, as the operator reads it: Greek for the errors a site meets
// with files, folders and devices (no such file, permission denied, a folder, busy, a read-only file
// system, no space, ...), the system's own text for the rest.
QString SystemErrorText(int errnum);

// The same for a text the system or Qt gave (QFile::errorString() is the system's text of errno):
// the Greek reason when it is one of those, else the text as it is.
QString SystemErrorText(const QString& systemText);

} // namespace base
