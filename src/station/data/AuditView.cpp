/*
 * Builds the JSON the station answers about the audit trail: the verdict of a walk over its chain,
 * and pages of its entries. AuditVerdicts runs walkTrail on the pool and queues every reply that
 * arrives while a walk is under way. In settle it answers all of them at once, then reuses the
 * verdict for kept_ before walking again. readAuditEntries first checks that the trail exists,
 * then adds one bound condition per filter of the AuditAsk and reads one page newest first through
 * readPage. Each row is answered both as stored and in words from audit::DescribeEntry.
 */
#include "station/data/AuditView.h"

#include "audit/AuditTrail.h"
#include "audit/AuditWords.h"
#include "db/DbConnection.h"
#include "station/DbPool.h"
#include "station/Texts.h"
#include "station/data/History.h"
#include "station/data/QueryText.h"
#include "station/data/WallTime.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace station::data {

namespace {

// Fault::None leaves the switch and reaches the null at the end, so an intact chain has a null
// fault; Removed is reported to the client as "missing".
QJsonValue faultName(audit::Fault fault) {
    switch (fault) {
    case audit::Fault::None:
        break;
    case audit::Fault::Changed:
        return QStringLiteral("changed");
    case audit::Fault::Removed:
        return QStringLiteral("missing");
    case audit::Fault::Inserted:
        return QStringLiteral("inserted");
    }
    return QJsonValue();
}

// An entry's details as JSON; a text that is not an object (written by hand into the table) as it
// stands.
QJsonValue detailsOf(const QVariant& stored) {
    if (stored.isNull())
        return QJsonValue();
    const QString text = stored.toString();
    // Text that is not JSON, or is JSON but not an object, gives no object, so the raw text is
    // returned as a string; readAuditEntries then adds it as a line of its own.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(text);
}

QJsonValue textOrNull(const QVariant& value) {
    return value.isNull() ? QJsonValue() : QJsonValue(value.toString());
}

// Runs on a pool connection. A failed presence check or a failed verification is a 503 carrying
// the connection's last error, while a database without the trail is answered with the
// missing-trail JSON, timed now.
std::variant<QJsonObject, Refusal> walkTrail(db::DbConnection& conn) {
    const std::optional<bool> present = audit::TrailPresent(conn);
    if (!present)
        return Refusal{503, conn.lastError().description};
    if (!*present)
        return missingTrailJson(QDateTime::currentDateTime());
    const std::optional<audit::Verdict> verdict = audit::Verify(conn);
    if (!verdict)
        return Refusal{503, conn.lastError().description};
    return verdictJson(*verdict, QDateTime::currentDateTime());
}

} // namespace

// "at" is null for an intact chain, so a client reads it only when intact is false; checked is the
// time of the walk, so a reused verdict keeps the time it was made.
QJsonObject verdictJson(const audit::Verdict& v, const QDateTime& checked) {
    return {{QStringLiteral("missing"), false},
            {QStringLiteral("intact"), v.intact()},
            {QStringLiteral("entries"), v.entries},
            {QStringLiteral("at"), v.intact() ? QJsonValue() : QJsonValue(v.at)},
            {QStringLiteral("fault"), faultName(v.fault)},
            {QStringLiteral("text"), audit::VerdictText(v)},
            {QStringLiteral("checked"), jsonTime(checked)}};
}

QJsonObject missingTrailJson(const QDateTime& checked) {
    return {{QStringLiteral("missing"), true},
            {QStringLiteral("text"), audit::MissingTrailText(UpgradeCommand)},
            {QStringLiteral("checked"), jsonTime(checked)}};
}

AuditVerdicts::AuditVerdicts(StationContext& context, std::chrono::milliseconds kept, QObject* parent)
    : QObject(parent)
    , context_(context)
    , kept_(kept) {}

// While fresh_ runs, the cached verdict is answered at once. Otherwise the reply joins waiting_,
// and only a reply that finds no walk running starts one, so many requests during one walk cost a
// single read of the chain.
void AuditVerdicts::answer(Reply reply) {
    if (!verdict_.isEmpty() && !fresh_.hasExpired())
        return reply.json(200, QJsonDocument(verdict_));
    waiting_.push_back(std::move(reply));
    if (walking_)
        return;
    // Set before the pool call, so that any reply arriving before settle only queues.
    walking_ = true;
    context_.pool->run<std::variant<QJsonObject, Refusal>>(
        walkTrail, this, [this](std::variant<QJsonObject, Refusal> walked) { settle(walked); });
}

// A refusal is answered 503 to every waiter and is not cached, so the next request starts a fresh
// walk.
void AuditVerdicts::settle(const std::variant<QJsonObject, Refusal>& walked) {
    walking_ = false;
    std::vector<Reply> waiting = std::move(waiting_);
    // A moved-from vector is in an unspecified state; clear makes it empty before new replies are
    // pushed into it.
    waiting_.clear();
    if (const auto* refusal = std::get_if<Refusal>(&walked)) {
        for (Reply& reply : waiting)
            reply.error(503, text::DatabaseUnavailable, refusal->reason);
        return;
    }
    verdict_ = std::get<QJsonObject>(walked);
    // The timer starts when the walk settles, not when it began: with kept at 60000 ms, the
    // verdict is reused for one minute after it arrived.
    fresh_.setRemainingTime(kept_);
    for (Reply& reply : waiting)
        reply.json(200, QJsonDocument(verdict_));
}

// The page fields and their refusal come from readPageAsk. The person is trimmed so that
// surrounding spaces still match the trail's names, while action must match a key exactly.
std::variant<AuditAsk, Refusal> readAuditAsk(const QUrlQuery& query) {
    AuditAsk ask;
    if (const std::optional<Refusal> refusal = readPageAsk(query, &ask))
        return *refusal;
    ask.action = queryText(query, QStringLiteral("action"));
    ask.person = queryText(query, QStringLiteral("person")).trimmed();
    return ask;
}

// Keeps the order of audit::action::All, with each key's words, for the filter's choices.
QJsonObject auditActionsJson() {
    QJsonArray actions;
    for (const QString& a : audit::action::All)
        actions.append(
            QJsonObject{{QStringLiteral("action"), a}, {QStringLiteral("text"), audit::ActionWords(a)}});
    return {{QStringLiteral("actions"), actions}};
}

// A missing trail is an empty page with missing true, not an error, so the page can say what to
// do; only a failed presence check is a 503.
std::variant<QJsonObject, Refusal> readAuditEntries(db::DbConnection& c, const AuditAsk& ask) {
    const std::optional<bool> present = audit::TrailPresent(c);
    if (!present)
        return Refusal{503, c.lastError().description};
    if (!*present)
        return QJsonObject{{QStringLiteral("entries"), QJsonArray()},
                           {QStringLiteral("more"), false},
                           {QStringLiteral("missing"), true}};
    // "1=1" lets every filter append " AND ..." without knowing whether it is the first; values go
    // in as bound parameters, in the same order as binds.
    QString where = QStringLiteral(" WHERE 1=1");
    QVariantList binds;
    if (!ask.serial.isEmpty()) {
        // A serial that names no system is refused before the trail is queried.
        if (const std::optional<Refusal> unknown = unknownSystem(c, ask.serial))
            return *unknown;
        where += QStringLiteral(" AND AT_Serial=?");
        binds << ask.serial;
    }
    if (!ask.action.isEmpty()) {
        where += QStringLiteral(" AND AT_Action=?");
        binds << ask.action;
    }
    if (!ask.person.isEmpty()) {
        where += QStringLiteral(" AND AT_Person=?");
        binds << ask.person;
    }
    if (ask.from) {
        where += QStringLiteral(" AND AT_Time>=?");
        binds << trailTime(*ask.from);
    }
    if (ask.to) {
        // The trail's times have milliseconds: the whole second "to" names is in.
        where += QStringLiteral(" AND AT_Time<?");
        // Example: a "to" of 10:15:30 binds 10:15:31 with "<", so an entry stamped 10:15:30.999 is
        // included.
        binds << trailTime(ask.to->addSecs(1));
    }
    // Pages backwards: the next page asks for sequence numbers below the last one shown.
    if (ask.before) {
        where += QStringLiteral(" AND AT_Seq<?");
        binds << *ask.before;
    }
    // The page gives its rows, whether more follow, and names keyed by serial, which supply each
    // entry's system.
    const std::optional<Page> page = readPage(
        c,
        QStringLiteral("SELECT AT_Seq, AT_Time, AT_Host, AT_Program, AT_Person, AT_Action, AT_Serial, "
                       "AT_Sensor, AT_Details FROM Audit_Trail") +
            where + QStringLiteral(" ORDER BY AT_Seq DESC LIMIT ?"),
        binds, ask.limit);
    if (!page)
        return Refusal{503, c.lastError().description};
    const QHash<QString, QString>& names = page->names;
    QJsonArray entries;
    // Columns are read by index in the SELECT's order: 0 seq through 8 details.
    for (const QVariantList& r : page->rows) {
        const QString serial = r[6].toString();
        const QJsonValue details = detailsOf(r[8]);
        // Details that are a string or null give DescribeEntry an empty object.
        const audit::EntryWords words = audit::DescribeEntry(r[5].toString(), details.toObject());
        QJsonArray lines;
        for (const audit::DetailLine& line : words.details)
            lines.append(line.change ? QJsonObject{{QStringLiteral("name"), line.name},
                                                   {QStringLiteral("before"), line.before},
                                                   {QStringLiteral("after"), line.after}}
                                     : QJsonObject{{QStringLiteral("name"), line.name},
                                                   {QStringLiteral("value"), line.value}});
        // Details that were not an object are shown again under "Στοιχεία", so the stored text is
        // not lost behind the words.
        if (details.isString())
            lines.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Στοιχεία")},
                                     {QStringLiteral("value"), details.toString()}});
        // serial is null when the row has none, and system is null when the serial names no known
        // system.
        entries.append(QJsonObject{
            {QStringLiteral("seq"), r[0].toLongLong()},
            {QStringLiteral("time"), jsonTrailTime(r[1].toString())},
            {QStringLiteral("host"), r[2].toString()},
            {QStringLiteral("program"), r[3].toString()},
            {QStringLiteral("programText"), audit::ProgramWords(r[3].toString())},
            {QStringLiteral("person"), r[4].toString()},
            {QStringLiteral("action"), r[5].toString()},
            {QStringLiteral("actionText"), audit::ActionWords(r[5].toString())},
            {QStringLiteral("serial"), textOrNull(r[6])},
            {QStringLiteral("system"),
             names.contains(serial) ? QJsonValue(names.value(serial)) : QJsonValue()},
            {QStringLiteral("sensor"), jsonInteger(r[7])},
            {QStringLiteral("summary"), words.summary},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("details"), details},
        });
    }
    return QJsonObject{{QStringLiteral("entries"), entries},
                       {QStringLiteral("more"), page->more},
                       {QStringLiteral("missing"), false}};
}

} // namespace station::data
