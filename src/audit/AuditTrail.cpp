/*
 * Writes entries to the Audit_Trail table and reads them back for checking. Append opens a
 * transaction, takes the lock for the database kind, reads the chain's end, then numbers, hashes
 * and inserts the new entry from it; any failure rolls back and keeps the original error. Verify
 * streams every row in number order into a ChainWalk and returns its final verdict. Trail puts a
 * check that the table exists in front of Append, repeated for each connection session.
 */
#include "audit/AuditTrail.h"

#include "audit/AuditLog.h"
#include "db/DbConnection.h"
#include "db/RowStream.h"

#include <QJsonDocument>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace audit {

namespace {

// The advisory lock that serialises appends on PostgreSQL ("VALCAUDT").
constexpr qint64 AppendLockKey = 0x56414C4341554454LL;

// Shared by the INSERT in Append and the SELECT in Verify: the bound values and the row indices 0
// to 10 both follow this order, so changing it means changing both.
const QString Columns =
    QStringLiteral("AT_Seq, AT_Time, AT_Host, AT_Program, AT_Person, AT_Action, AT_Serial, "
                   "AT_Sensor, AT_Details, AT_Previous, AT_Hash");

// When the effective user has no password entry or no name, the numeric user id stands in, so the
// person is never empty.
QString osUser() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(geteuid());
}

// Takes the lock that lets one writer at a time read the chain's end and append.
bool lockForAppend(db::DbConnection& db) {
    // The transaction-level advisory lock is released at commit or rollback. It goes through read
    // because it is a SELECT, and its row is thrown away.
    switch (db.kind()) {
    case db::DbKind::PostgreSql: {
        QStringList columns;
        QList<QVariantList> rows;
        return db.read(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {AppendLockKey}, &columns, &rows);
    }
    case db::DbKind::Oracle:
        return db.write(QStringLiteral("LOCK TABLE Audit_Trail IN EXCLUSIVE MODE"), {});
    case db::DbKind::File:
        return true; // the transaction began with the write lock
    }
    return true;
}

// The last entry's number and hash; 0 and the genesis hash when there is none.
bool chainEnd(db::DbConnection& db, qint64* seq, QByteArray* hash) {
    // Oracle needs FETCH FIRST where the others take LIMIT; both pick the highest number. On an
    // empty table the outputs are 0 and GenesisHash, so Append's increment gives entry 1 chained
    // to the genesis hash.
    const QString statement =
        db.kind() == db::DbKind::Oracle
            ? QStringLiteral(
                  "SELECT AT_Seq, AT_Hash FROM Audit_Trail ORDER BY AT_Seq DESC FETCH FIRST 1 ROWS ONLY")
            : QStringLiteral("SELECT AT_Seq, AT_Hash FROM Audit_Trail ORDER BY AT_Seq DESC LIMIT 1");
    QStringList columns;
    QList<QVariantList> rows;
    if (!db.read(statement, {}, &columns, &rows))
        return false;
    *seq = rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
    *hash = rows.isEmpty() ? GenesisHash : rows.first().value(1).toString().toLatin1();
    return true;
}

// A typed null makes an empty serial or details NULL in the table; Verify reads NULL back as empty
// text, so the content that was hashed is rebuilt.
QVariant orNull(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QString text(std::string_view field) {
    return QString::fromUtf8(field.data(), qsizetype(field.size()));
}

// Rolls the append back, keeping the error that stopped it for the caller (not the rollback's own).
bool rollBack(db::DbConnection& db) {
    // The error and the lost flag are copied before rollback, which may record errors of its own,
    // and put back after it. The false result lets callers write return rollBack(db).
    const db::DbError error = db.lastError();
    const bool lost = db.connectionLost();
    db.rollback();
    db.noteError(error, lost);
    return false;
}

} // namespace

// Program "service" with collector "north" gives "service (north)", the form ProgramWords splits
// at " (".
Actor LocalActor(const QString& program, const QString& collector) {
    return {QSysInfo::machineHostName(),
            collector.isEmpty() ? program : program + QStringLiteral(" (") + collector + u')', osUser()};
}

QString TimeText(const QDateTime& utc) {
    return utc.toUTC().toString(Qt::ISODateWithMs);
}

// The lock is taken before the chain's end is read, so a second writer waits and then reads the
// entry this one added, instead of reading the same end.
bool Append(db::DbConnection& db, const Actor& actor, const Entry& entry, const QDateTime& utcNow) {
    if (!db.beginTransaction())
        return false;
    StoredEntry e;
    e.time = TimeText(utcNow);
    e.host = actor.host;
    e.program = actor.program;
    e.person = actor.person;
    e.action = entry.action;
    e.serial = entry.serial;
    e.sensor = entry.sensor;
    if (!entry.details.isEmpty())
        e.details = QString::fromUtf8(QJsonDocument(entry.details).toJson(QJsonDocument::Compact));
    if (!lockForAppend(db) || !chainEnd(db, &e.seq, &e.previous))
        return rollBack(db);
    // One past the last number. The hash is computed only after number, time, actor, content and
    // previous hash are all set.
    ++e.seq;
    e.hash = EntryHash(e.previous, e);
    const bool written =
        db.write(QStringLiteral("INSERT INTO Audit_Trail (") + Columns +
                     QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {e.seq, e.time, e.host, e.program, e.person, e.action, orNull(e.serial),
                  e.sensor ? QVariant(*e.sensor) : QVariant(QMetaType::fromType<int>()), orNull(e.details),
                  QString::fromLatin1(e.previous), QString::fromLatin1(e.hash)});
    if (!written)
        return rollBack(db);
    return db.commit();
}

std::optional<bool> TrailPresent(db::DbConnection& db) {
    return db::TablePresent(db, QStringLiteral("audit_trail"));
}

QString MissingTrailText(const QString& upgradeCommand) {
    return QStringLiteral(
               "Η βάση δεδομένων δεν έχει ίχνος ελέγχου (πίνακας Audit_Trail): δεν καταγράφεται ποιος "
               "αλλάζει τι. Προσθέστε το με την εντολή %1")
        .arg(upgradeCommand);
}

// Each row is rebuilt by column index in Columns order; the number and the sensor are parsed from
// the text without copying it.
std::optional<Verdict> Verify(db::DbConnection& db) {
    ChainWalk walk;
    const bool read = db::StreamRows(
        db, QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM Audit_Trail ORDER BY AT_Seq"), {},
        [&walk](db::TextRow row) {
            StoredEntry e;
            e.seq = QByteArray::fromRawData(row[0].data(), qsizetype(row[0].size())).toLongLong();
            e.time = text(row[1]);
            e.host = text(row[2]);
            e.program = text(row[3]);
            e.person = text(row[4]);
            e.action = text(row[5]);
            e.serial = text(row[6]);
            // A null data pointer marks a NULL sensor, which stays without a value.
            if (row[7].data())
                e.sensor = QByteArray::fromRawData(row[7].data(), qsizetype(row[7].size())).toInt();
            e.details = text(row[8]);
            e.previous = QByteArray(row[9].data(), qsizetype(row[9].size()));
            e.hash = QByteArray(row[10].data(), qsizetype(row[10].size()));
            return walk.add(e);
        });
    if (!read)
        return std::nullopt;
    // finish also judges a pending suspect entry that had no entry after it.
    return walk.finish();
}

// Presence is asked again whenever the connection or its session differs from the one last
// checked, so a reconnect checks again. A failed check caches nothing and returns false.
bool Trail::record(db::DbConnection& db, const Entry& entry) {
    if (checkedConnection_ != &db || checkedSession_ != db.session()) {
        const std::optional<bool> present = TrailPresent(db);
        if (!present)
            return false;
        checkedConnection_ = &db;
        checkedSession_ = db.session();
        missing_ = !*present;
        if (missing_)
            qCWarning(lcAudit).noquote()
                << MissingTrailText(QStringLiteral("valcorin-server --upgrade-database"));
    }
    if (missing_)
        return true;
    return Append(db, actor_, entry, utcNow_());
}

} // namespace audit
