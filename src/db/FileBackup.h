#pragma once

#include <QString>

namespace db {

// The backup of a database file: in the same folder, the file name up to and including its last
// "." followed by "bak" (vcdb.db → vcdb.bak); a name without "." gets ".bak" appended.
QString BackupName(const QString& databasePath);

// Start-up care of the database file, every error ignored: the previous backup is deleted, a
// consistent copy of the file becomes the new backup, then the file is compacted in place. The
// compaction is one transaction: when it fails the file is exactly as it was. The file itself is
// never renamed, so terminals that hold it open keep writing into the database, not the backup.
void BackupAndCompact(const QString& databasePath, int busyTimeoutMs = 3000);

} // namespace db
