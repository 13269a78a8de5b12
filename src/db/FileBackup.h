#pragma once

#include <QString>

namespace db {

// The backup of a database file: in the same folder, the file name up to and including its last
// "." followed by "bak" (vcdb.db → vcdb.bak); a name without "." gets ".bak" appended.
QString BackupName(const QString& databasePath);

// Start-up care of the database file: a consistent copy of the file (with what its write-ahead log
// holds) replaces the previous backup, then the file is compacted in place. The compaction is one
// transaction: when it fails the file is exactly as it was. The file itself is never renamed, so
// terminals that hold it open keep writing into the database, not the backup. When no complete
// copy can be made (the file is locked or not a database) the previous backup stays, nothing is
// compacted, and false is returned with the engine's reason.
bool BackupAndCompact(const QString& databasePath, int busyTimeoutMs = 3000, QString* error = nullptr);

} // namespace db
