/*
 * Reads and writes the notification tables for the planner and the sender. ReadPlanning gives the
 * planner the alarms and their current notices, and InsertNotices stores new notices. ReadPending
 * gathers the notices not yet told, with their alarm's words, and WriteMessage turns them into
 * outbox rows that the notices point back to through ANo_Message. Claim then leases due outbox
 * rows to one station, and RecordOutcome writes a try's result, the alarm journal and the audit
 * trail in one transaction, changing only a row that is still pending. Bulk writes go through
 * insertRows and forIds, which split long lists into statements of at most 200 rows or ids.
 */
#include "station/alarms/NotifyStore.h"

#include "alarms/AlarmWords.h"
#include "audit/AuditTrail.h"
#include "db/RowTexts.h"
#include "db/SensorTypes.h"
#include "station/StationTrail.h"
#include "station/accounts/UtcTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <limits>

namespace station::notify {

namespace {

// Rows written in one statement: well within SQLite's limit of bound values.
constexpr qsizetype RowsPerStatement = 200;
// The alarms an entry of the trail names one by one.
constexpr qsizetype AlarmsNamed = 50;

// Which alarms the planner reads (the same for the alarms and their notices' join).
const QString PlannedAlarms =
    QStringLiteral("(a.AL_Active = 1 OR a.AL_State <> 'normal' OR a.AL_ClearedAt >= ?)");
// Alarm kinds whose point is a sensor number. ReadPending joins sensor names only for these kinds,
// and power names only for 'mains'.
const QString SensorKinds = QStringLiteral("('sensor-out', 'sensor-alarm', 'sensor-unpowered', 'fault')");

// Eleven columns in this order. noticeOf reads them by position 0 to 10, so ReadPending's extra
// alarm columns start at position 11.
const QString NoticeColumns = QStringLiteral("n.ANo_Id, n.ANo_Recipient, n.ANo_Alarm, n.ANo_Activation, "
                                             "n.ANo_Event, n.ANo_Rule, n.ANo_Step, n.ANo_Repeat, "
                                             "n.ANo_Skipped, n.ANo_Created, n.ANo_Message");

// Builds a notice from a row shaped by NoticeColumns. A null ANo_Message leaves message unset,
// which marks a notice not yet put in any message.
alarms::Notice noticeOf(const QVariantList& r) {
    alarms::Notice n;
    n.id = r[0].toLongLong();
    n.recipient = r[1].toLongLong();
    n.alarm = r[2].toLongLong();
    n.activation = r[3].toInt();
    n.event = r[4].toString();
    n.rule = r[5].toLongLong();
    n.step = r[6].toInt();
    n.repeat = r[7].toInt();
    n.skipped = r[8].toInt() != 0;
    n.created = UtcOf(r[9]);
    if (!r[10].isNull())
        n.message = r[10].toLongLong();
    return n;
}

// A null point stays empty, and pointWords then leaves the alarm without a point name or unit.
std::optional<int> pointOf(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<int>(v.toInt());
}

// Runs "head VALUES (…), (…) tail" for the rows, a few hundred at a time.
bool insertRows(db::DbConnection& conn, const QString& head, const QList<QVariantList>& rows,
                const QString& tail = {}) {
    // Example: 450 rows run as three statements of 200, 200 and 50 rows. An empty list runs no
    // statement and returns true.
    for (qsizetype at = 0; at < rows.size(); at += RowsPerStatement) {
        const qsizetype end = std::min(rows.size(), at + RowsPerStatement);
        QStringList groups;
        QVariantList binds;
        for (qsizetype i = at; i < end; ++i) {
            // Each group gets as many placeholders as its own row has values. Every row must
            // therefore match the column list in head.
            groups.append(QStringLiteral("(%1)").arg(
                QStringList(rows[i].size(), QStringLiteral("?")).join(QStringLiteral(", "))));
            binds.append(rows[i]);
        }
        // Stops at the first failed statement; the chunks before it have already been written by
        // then.
        if (!conn.write(head + QStringLiteral(" VALUES ") + groups.join(QStringLiteral(", ")) + tail, binds))
            return false;
    }
    return true;
}

// Runs "statement (?, ?, …)" with `first` bound before the ids, a few hundred ids at a time.
bool forIds(db::DbConnection& conn, const QString& statement, const QVariantList& first,
            const QList<qint64>& ids) {
    for (qsizetype at = 0; at < ids.size(); at += RowsPerStatement) {
        // The fixed binds come first in every chunk because the statement's own placeholders come
        // before the IN list.
        QVariantList binds = first;
        const qsizetype end = std::min(ids.size(), at + RowsPerStatement);
        for (qsizetype i = at; i < end; ++i)
            binds.append(ids[i]);
        // An empty id list runs no statement and returns true, so callers need not check for an
        // empty list.
        if (!conn.write(statement +
                            QStringLiteral("(%1)").arg(
                                QStringList(end - at, QStringLiteral("?")).join(QStringLiteral(", "))),
                        binds))
            return false;
    }
    return true;
}

// The sensor or channel of an alarm as a message names it, and the sensor's unit.
void pointWords(alarms::AlarmView& a, const QVariant& sensorName, const QVariant& sensorType,
                const QVariant& powerName) {
    if (!a.point)
        return;
    // A mains alarm names a power input by its number, with the input's configured name in
    // parentheses when one is set. A name of blanks counts as none.
    if (a.kind == alarms::kind::Mains) {
        const QString name = powerName.toString().trimmed();
        a.pointName = name.isEmpty() ? QStringLiteral("Τροφοδοσία %1").arg(*a.point)
                                     : QStringLiteral("Τροφοδοσία %1 (%2)").arg(*a.point).arg(name);
        return;
    }
    a.pointName = db::sensorLabel(*a.point, sensorName.toString());
    // A fault alarm gets no unit. Any other kind gets a unit only when the sensor's type was found
    // by the join.
    if (a.kind != alarms::kind::Fault && !sensorType.isNull())
        a.unit = db::sensorTypeOf(sensorType).unit;
}

// One alarm activation that a message told of, with all its events and the system's serial for the
// trail.
struct Told {
    qint64 alarm = 0;
    int activation = 0;
    QStringList events;
    QString serial;
};

// The alarms a message of alarms told of (its notices), one entry per alarm and activation.
std::optional<QList<Told>> toldOf(db::DbConnection& conn, qint64 batch) {
    QStringList columns;
    QList<QVariantList> rows;
    // Skipped notices are left out. The ordering puts the events of each alarm activation next to
    // each other, and the grouping below relies on that.
    if (!conn.read(QStringLiteral("SELECT DISTINCT n.ANo_Alarm, n.ANo_Activation, n.ANo_Event, a.AL_Serial "
                                  "FROM Alarm_Notices n LEFT JOIN Alarms a ON a.AL_Id = n.ANo_Alarm "
                                  "WHERE n.ANo_Message = ? AND n.ANo_Skipped = 0 "
                                  "ORDER BY n.ANo_Alarm, n.ANo_Activation, n.ANo_Event"),
                   {batch}, &columns, &rows))
        return std::nullopt;
    QList<Told> told;
    for (const QVariantList& r : rows) {
        // Example: rows (7,1,e1), (7,1,e2), (8,2,e1) give two entries: alarm 7 activation 1 with
        // events e1 and e2, and alarm 8 activation 2 with event e1.
        if (told.isEmpty() || told.last().alarm != r[0].toLongLong() ||
            told.last().activation != r[1].toInt())
            told.append({r[0].toLongLong(), r[1].toInt(), {}, r[3].toString()});
        told.last().events.append(r[2].toString());
    }
    return told;
}

// Writes one journal row per alarm activation. Each row carries the shared details plus that
// activation's events, joined by commas.
bool journal(db::DbConnection& conn, const QList<Told>& told, const QString& event,
             const QJsonObject& details, const QDateTime& now) {
    QList<QVariantList> rows;
    for (const Told& t : told) {
        QJsonObject d = details;
        d.insert(QStringLiteral("event"), t.events.join(QStringLiteral(",")));
        // The person column is bound as a typed null QString, so the row names no person.
        rows.append({t.alarm, now, event, t.activation, QVariant(QMetaType::fromType<QString>()),
                     QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact))});
    }
    return insertRows(conn,
                      QStringLiteral("INSERT INTO Alarm_Journal (AJ_Alarm, AJ_Time, AJ_Event, AJ_Activation, "
                                     "AJ_Person, AJ_Details)"),
                      rows);
}

// The trail's entry of a try: the system when the message was of one system's alarms alone.
audit::Entry trailEntry(const Outgoing& m, const Outcome& o, const QList<Told>& told, int attempts,
                        bool givenUp) {
    // The distinct serials decide the trail's system. Exactly one serial gives that system;
    // several or none leave it empty.
    QSet<QString> serials;
    QJsonArray ids;
    for (const Told& t : told) {
        serials.insert(t.serial);
        // Example: a message telling of 53 alarms lists the first 50 ids under alarms and adds
        // more = 3.
        if (ids.size() < AlarmsNamed)
            ids.append(t.alarm);
    }
    QJsonObject details{{QStringLiteral("recipient"), m.name},
                        {QStringLiteral("channel"), m.channel},
                        {QStringLiteral("message"), m.key},
                        {QStringLiteral("attempts"), attempts}};
    if (!told.isEmpty())
        details.insert(QStringLiteral("alarms"), ids);
    if (told.size() > AlarmsNamed)
        details.insert(QStringLiteral("more"), qint64(told.size() - AlarmsNamed));
    if (!o.sent)
        details.insert(QStringLiteral("error"), o.error);
    if (givenUp)
        details.insert(QStringLiteral("givenUp"), true);
    return {o.sent ? audit::action::Notified : audit::action::NotifyFailed,
            serials.size() == 1 ? *serials.begin() : QString(), std::nullopt, details};
}

} // namespace

// True when either the error's SQL state code or its description text reports the table as
// missing; a driver may fill in only one of the two.
bool MissingTable(const db::DbError& error) {
    return error.sqlState == u"42P01" || error.description.contains(QLatin1String("no such table"));
}

bool ReadPlanning(db::DbConnection& conn, const QDateTime& now, QList<alarms::AlarmRow>* out,
                  QList<alarms::Notice>* notices) {
    // Cleared alarms count for one day: an alarm cleared 25 hours before now is left out.
    const QDateTime since = now.addDays(-1);
    QStringList columns;
    QList<QVariantList> rows;
    // A closed connection fails at once and leaves both output lists untouched.
    if (!conn.isOpen() ||
        !conn.read(QStringLiteral(
                       "SELECT a.AL_Id, a.AL_Key, a.AL_Kind, a.AL_Serial, a.AL_Point, a.AL_State, "
                       "a.AL_Active, a.AL_Activation, a.AL_ActiveSince, a.AL_ClearedAt, a.AL_ShelvedUntil "
                       "FROM Alarms a WHERE ") +
                       PlannedAlarms,
                   {since}, &columns, &rows))
        return false;
    // Each list is cleared only after its own read succeeded. If the notices read fails, out is
    // already replaced and notices is left as it was.
    out->clear();
    for (const QVariantList& r : rows) {
        alarms::AlarmRow a;
        a.id = r[0].toLongLong();
        a.key = r[1].toString();
        a.kind = r[2].toString();
        a.serial = r[3].toString();
        a.point = pointOf(r[4]);
        a.state = r[5].toString();
        a.active = r[6].toInt() != 0;
        a.activation = r[7].toInt();
        a.activeSince = UtcOf(r[8]);
        a.clearedAt = UtcOf(r[9]);
        a.shelvedUntil = UtcOf(r[10]);
        out->append(a);
    }
    // Joining on AL_Activation keeps only the notices of each alarm's current activation. The
    // alarm filter is the same, with the same since, as in the first read.
    if (!conn.read(QStringLiteral("SELECT ") + NoticeColumns +
                       QStringLiteral(" FROM Alarm_Notices n JOIN Alarms a ON a.AL_Id = n.ANo_Alarm AND "
                                      "a.AL_Activation = n.ANo_Activation WHERE ") +
                       PlannedAlarms,
                   {since}, &columns, &rows))
        return false;
    notices->clear();
    for (const QVariantList& r : rows)
        notices->append(noticeOf(r));
    return true;
}

bool InsertNotices(db::DbConnection& conn, const QList<alarms::Notice>& notices) {
    QList<QVariantList> rows;
    for (const alarms::Notice& n : notices)
        rows.append({n.recipient, n.alarm, n.activation, n.event, n.rule, n.step, n.repeat, n.skipped ? 1 : 0,
                     n.created});
    // ON CONFLICT DO NOTHING lets a planner pass offer notices that are already stored. Only the
    // new ones are written, without an error.
    return insertRows(
        conn,
        QStringLiteral("INSERT INTO Alarm_Notices (ANo_Recipient, ANo_Alarm, ANo_Activation, ANo_Event, "
                       "ANo_Rule, ANo_Step, ANo_Repeat, ANo_Skipped, ANo_Created)"),
        rows, QStringLiteral(" ON CONFLICT DO NOTHING"));
}

bool ReadPending(db::DbConnection& conn, QList<Pending>* pending) {
    QStringList columns;
    QList<QVariantList> rows;
    // Pending means not put in a message and not skipped. The ordering gives each recipient's
    // notices together, oldest first, with the id breaking ties.
    if (!conn.read(
            QStringLiteral("SELECT ") + NoticeColumns +
                QStringLiteral(", a.AL_Key, a.AL_Kind, a.AL_State, a.AL_Serial, a.AL_Point, a.AL_Text, "
                               "a.AL_Value, a.AL_ActiveSince, a.AL_ClearedAt, s.SyI_Systemname, "
                               "se.SeI_Sensorname, se.SeI_Sensortype, p.PmI_Powername "
                               "FROM Alarm_Notices n JOIN Alarms a ON a.AL_Id = n.ANo_Alarm "
                               "LEFT JOIN Systems_Info s ON s.SyI_Serialnumber = a.AL_Serial "
                               "LEFT JOIN Sensors_Info se ON se.SeI_SyI_Serialnumber = a.AL_Serial AND "
                               "se.SeI_Sensornumber = a.AL_Point AND a.AL_Kind IN ") +
                SensorKinds +
                QStringLiteral(" LEFT JOIN Powermonitoring_Info p ON p.PmI_SyI_Serialnumber = a.AL_Serial "
                               "AND p.PmI_Powernumber = a.AL_Point AND a.AL_Kind = 'mains' "
                               "WHERE n.ANo_Message IS NULL AND n.ANo_Skipped = 0 "
                               "ORDER BY n.ANo_Recipient, n.ANo_Created, n.ANo_Id"),
            {}, &columns, &rows))
        return false;
    pending->clear();
    for (const QVariantList& r : rows) {
        // Row positions 0 to 10 hold the notice; from 11 on come the alarm and the names joined
        // in.
        Pending p{noticeOf(r), {}};
        alarms::AlarmView& a = p.alarm;
        a.id = p.notice.alarm;
        a.key = r[11].toString();
        a.kind = r[12].toString();
        a.state = r[13].toString();
        a.serial = r[14].toString();
        a.point = pointOf(r[15]);
        a.text = r[16].toString();
        a.value = r[17].toString();
        a.activeSince = UtcOf(r[18]);
        a.clearedAt = UtcOf(r[19]);
        a.system = r[20].toString();
        // Columns 21 to 23 are null when the alarm's kind did not match their join. pointWords
        // reads only the ones its kind needs.
        pointWords(a, r[21], r[22], r[23]);
        pending->append(p);
    }
    return true;
}

// Test messages have a null batch, so they never count as a recipient's last message.
bool ReadLastMessages(db::DbConnection& conn, QHash<qint64, QDateTime>* last) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!conn.read(
            QStringLiteral("SELECT AOu_Recipient, max(AOu_Created) FROM Alarm_Outbox WHERE AOu_Batch IS NOT "
                           "NULL GROUP BY AOu_Recipient"),
            {}, &columns, &rows))
        return false;
    last->clear();
    for (const QVariantList& r : rows)
        last->insert(r[0].toLongLong(), UtcOf(r[1]));
    return true;
}

// Inserts one row per channel and then links them: the first row's id becomes the batch of every
// row and the ANo_Message of the notices told.
std::optional<qint64> WriteMessage(db::DbConnection& conn, qint64 recipient, const QList<OutboxRow>& rows,
                                   const QList<qint64>& notices, const QDateTime& now, bool test) {
    const QString insert =
        QStringLiteral(
            "INSERT INTO Alarm_Outbox (AOu_Key, AOu_Batch, AOu_Recipient, AOu_Channel, AOu_Subject, "
            "AOu_Text, AOu_Html, AOu_Payload, AOu_Created, AOu_State, AOu_Attempts, AOu_NextTry) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', 0, ?)") +
        (conn.kind() == db::DbKind::PostgreSql ? QStringLiteral(" RETURNING AOu_Id") : QString());
    qint64 first = 0;
    for (const OutboxRow& row : rows) {
        QVariant id;
        // A test row gets a null batch. Otherwise the first row is written with 0 and each later
        // row with the first row's id, because that id is known only after its insert. Example:
        // ids 41 and 42 get batches 0 and 41, and the update below sets row 41's batch to 41.
        const QVariant batch =
            test ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(first ? first : qlonglong(0));
        if (!conn.write(insert,
                        {row.key, batch, recipient, row.channel, row.message.subject, row.message.text,
                         row.message.html, QString::fromUtf8(row.message.payload), now, now},
                        nullptr, &id))
            return std::nullopt;
        // Only the first insert's id is kept.
        if (first == 0)
            first = id.toLongLong();
    }
    // The message's rows are found by the first one's id.
    if (!test && (!conn.write(QStringLiteral("UPDATE Alarm_Outbox SET AOu_Batch = ? WHERE AOu_Id = ?"),
                              {first, first}) ||
                  !forIds(conn, QStringLiteral("UPDATE Alarm_Notices SET ANo_Message = ? WHERE ANo_Id IN "),
                          {first}, notices)))
        return std::nullopt;
    return first;
}

// An empty list writes nothing and returns true.
bool MarkSkipped(db::DbConnection& conn, const QList<qint64>& notices) {
    return forIds(conn, QStringLiteral("UPDATE Alarm_Notices SET ANo_Skipped = 1 WHERE ANo_Id IN "), {},
                  notices);
}

std::optional<QList<Outgoing>> Claim(db::DbConnection& conn, const QString& station, const QDateTime& now,
                                     std::chrono::milliseconds claimFor, int most) {
    // Only PostgreSQL gets the row-locking clause added to the select.
    const bool pg = conn.kind() == db::DbKind::PostgreSql;
    QList<Outgoing> claimed;
    // The select and the claim's update run in one transaction. This keeps another station from
    // taking the same rows between the two statements.
    const bool done = InTransaction(conn, [&] {
        QStringList columns;
        QList<QVariantList> rows;
        // Due means pending, with its next try reached, and either never claimed or with its claim
        // run out. At most `most` rows are taken, earliest next try first, with the id breaking
        // ties.
        if (!conn.read(QStringLiteral(
                           "SELECT o.AOu_Id, o.AOu_Batch, o.AOu_Key, o.AOu_Channel, o.AOu_Created, "
                           "o.AOu_Attempts, o.AOu_Subject, o.AOu_Text, o.AOu_Html, o.AOu_Payload, r.ARc_Id, "
                           "r.ARc_Name, r.ARc_Email, r.ARc_Webhook, r.ARc_Secret, r.ARc_Disabled "
                           "FROM Alarm_Outbox o LEFT JOIN Alarm_Recipients r ON r.ARc_Id = o.AOu_Recipient "
                           "WHERE o.AOu_State = 'pending' AND o.AOu_NextTry <= ? AND "
                           "(o.AOu_ClaimedUntil IS NULL OR o.AOu_ClaimedUntil <= ?) "
                           "ORDER BY o.AOu_NextTry, o.AOu_Id LIMIT ?") +
                           (pg ? QStringLiteral(" FOR UPDATE OF o SKIP LOCKED") : QString()),
                       {now, now, most}, &columns, &rows))
            return false;
        QList<qint64> ids;
        for (const QVariantList& r : rows) {
            Outgoing m;
            m.id = r[0].toLongLong();
            m.batch = r[1].toLongLong();
            m.key = r[2].toString();
            m.channel = r[3].toString();
            m.created = UtcOf(r[4]);
            m.attempts = r[5].toInt();
            m.subject = r[6].toString();
            m.text = r[7].toString();
            m.html = r[8].toString();
            m.payload = r[9].toString().toUtf8();
            // A null recipient id from the LEFT JOIN means the recipient row is gone.
            m.recipientKnown = !r[10].isNull();
            m.name = r[11].toString();
            // Email rows take the e-mail column; every other channel takes the webhook column.
            m.address = (m.channel == Email ? r[12] : r[13]).toString();
            m.secret = r[14].toString();
            m.disabled = r[15].toInt() != 0;
            claimed.append(m);
            ids.append(m.id);
        }
        // Every row read is claimed until now plus claimFor, for example now plus 60 s for a
        // claimFor of 60000 ms. No rows means no update and an empty, successful claim.
        return forIds(conn,
                      QStringLiteral(
                          "UPDATE Alarm_Outbox SET AOu_ClaimedBy = ?, AOu_ClaimedUntil = ? WHERE AOu_Id IN "),
                      {station, now.addMSecs(qint64(claimFor.count()))}, ids);
    });
    if (!done)
        return std::nullopt;
    return claimed;
}

bool RecordOutcome(db::DbConnection& conn, const Outgoing& m, const Outcome& o, const QDateTime& now,
                   const alarms::DeliveryTimes& times) {
    // attempts includes this try: a message tried twice before is recorded with 3.
    const int attempts = m.attempts + 1;
    // A sent or final try has no next time. Otherwise NextTry, given the creation time and the
    // attempts, may also return none, and the message is then given up.
    const std::optional<QDateTime> next =
        o.sent || o.final ? std::nullopt : alarms::NextTry(m.created, attempts, now, times);
    // Given up covers both a final failure and one whose delivery time is spent.
    const bool givenUp = !o.sent && !next;
    return InTransaction(conn, [&] {
        qsizetype changed = 0;
        // Written only while pending: a station whose claim ran out never overwrites another's outcome.
        const bool written =
            o.sent ? conn.write(
                         QStringLiteral("UPDATE Alarm_Outbox SET AOu_State = 'sent', AOu_Attempts = ?, "
                                        "AOu_SentAt = ?, AOu_LastError = NULL, AOu_ClaimedBy = NULL, "
                                        "AOu_ClaimedUntil = NULL WHERE AOu_Id = ? AND AOu_State = 'pending'"),
                         {attempts, now, m.id}, &changed)
                   : conn.write(
                         QStringLiteral("UPDATE Alarm_Outbox SET AOu_State = ?, AOu_Attempts = ?, "
                                        "AOu_NextTry = ?, AOu_LastError = ?, AOu_ClaimedBy = NULL, "
                                        "AOu_ClaimedUntil = NULL WHERE AOu_Id = ? AND AOu_State = 'pending'"),
                         {givenUp ? OutboxFailed : OutboxPending, attempts,
                          next ? QVariant(*next) : QVariant(now), o.error, m.id},
                         &changed);
        if (!written)
            return false;
        // No changed row means the row had already left the pending state. The journal and the
        // trail are then left alone, and the transaction still succeeds.
        if (changed == 0)
            return true;
        // Test and spooled messages have batch 0 and tell of no alarms, so they keep an empty
        // list. A failed read returns false from the transaction.
        std::optional<QList<Told>> told = QList<Told>();
        if (m.batch)
            told = toldOf(conn, m.batch);
        if (!told)
            return false;
        // The journal tells of each message sent, and of a failing one at its first failure and when
        // given up: a day of tries is not a page of failures under every alarm.
        QJsonObject details{{QStringLiteral("recipient"), m.name},
                            {QStringLiteral("channel"), m.channel},
                            {QStringLiteral("message"), m.key}};
        if (!o.sent) {
            details.insert(QStringLiteral("error"), o.error);
            details.insert(QStringLiteral("attempts"), attempts);
            if (givenUp)
                details.insert(QStringLiteral("givenUp"), true);
        }
        // Example: tries 2 to 9 of a message that keeps failing write no journal rows, but every
        // try still gets its trail entry below.
        if ((o.sent || attempts == 1 || givenUp) &&
            !journal(conn, *told, o.sent ? alarms::event::Notified : alarms::event::NotifyFailed, details,
                     now))
            return false;
        return StationTrail::recordOn(conn, StationProcessActor(), {},
                                      {trailEntry(m, o, *told, attempts, givenUp)});
    });
}

// A before of 0 or less starts from the newest id. Passing the smallest id of one page fetches the
// next, older page, since rows come newest first.
std::optional<QList<QVariantList>> ReadOutbox(db::DbConnection& conn, int limit, qint64 before) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!conn.isOpen() ||
        !conn.read(
            QStringLiteral("SELECT o.AOu_Id, o.AOu_Key, o.AOu_Recipient, r.ARc_Name, o.AOu_Channel, "
                           "o.AOu_Subject, o.AOu_Created, o.AOu_State, o.AOu_Attempts, o.AOu_NextTry, "
                           "o.AOu_SentAt, o.AOu_LastError, o.AOu_Batch, o.AOu_ClaimedBy, o.AOu_ClaimedUntil "
                           "FROM Alarm_Outbox o LEFT JOIN Alarm_Recipients r ON r.ARc_Id = o.AOu_Recipient "
                           "WHERE o.AOu_Id < ? ORDER BY o.AOu_Id DESC LIMIT ?"),
            {before > 0 ? before : std::numeric_limits<qint64>::max(), limit}, &columns, &rows))
        return std::nullopt;
    return rows;
}

} // namespace station::notify
