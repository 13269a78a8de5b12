/*
 * Polls the database on a timer through the pool, keeps the last overview as ready-made JSON and
 * gzip bytes, and pushes server-sent events to the open live streams. Each poll copies the state
 * it needs, reads and builds bytes on a pool connection, and applies the result in the completion
 * callback, which alone changes the members. Alongside the reading, a poll keeps one row of
 * Terminal_Ping_Requests pending and watches for it to be marked served; liveness derives the
 * server's state from this. polling_ keeps at most one reading in flight.
 */
#include "station/data/LiveFeed.h"

#include "base/Clock.h"
#include "db/DbConnection.h"
#include "station/DbPool.h"
#include "station/StationSettings.h"
#include "station/accounts/UtcTime.h"
#include "station/data/DataTexts.h"
#include "station/data/Overview.h"
#include "station/data/WallTime.h"

#include <QJsonDocument>

namespace station::data {

// Carries the outcome for the ping row from the pool work back to the completion callback.
struct LiveFeed::Ping {
    QVariant row;        // the pending row after this reading (invalid: none)
    bool served = false; // the row that was pending has been served (or taken away by a server start)
};

LiveFeed::LiveFeed(StationContext& context, const DataTimings& timings, QObject* parent)
    : QObject(parent)
    , context_(context)
    , timings_(timings) {
    // Until the first poll finishes, the overview reports the database as in error, with no
    // systems.
    overview_ = overviewDocument({false, QStringLiteral("not read yet"), {}, {}}, base::SystemClock().now());
    livenessJson_ = QJsonDocument(liveness()).toJson(QJsonDocument::Compact);
    connect(&pollTimer_, &QTimer::timeout, this, &LiveFeed::poll);
    connect(&keepAliveTimer_, &QTimer::timeout, this, &LiveFeed::keepAlive);
    pollTimer_.start(timings_.livePoll);
    keepAliveTimer_.start(timings_.keepAlive);
    // A zero-delay shot polls as soon as the event loop runs, rather than after a first full
    // interval.
    QTimer::singleShot(0, this, &LiveFeed::poll);
}

// Ends every open stream so that no client is left waiting on a feed that no longer exists.
LiveFeed::~LiveFeed() {
    for (Reply& client : clients_)
        client.endStream();
}

void LiveFeed::poll() {
    // A tick that comes while the last reading is still on the pool is skipped, not queued.
    if (polling_)
        return;
    polling_ = true;
    // The pool work runs on another connection and must not touch the members, so everything it
    // needs is copied into its capture.
    const QVariant pending = pingRow_;
    // The next ping row goes in a pause after the last one was served (at once before any).
    const bool mayPlace =
        !pending.isValid() && (!lastServed_.isValid() || sinceServed_.hasExpired(timings_.pingPause.count()));
    struct Result {
        OverviewRead overview;
        Ping ping;
        QDateTime time;
        QByteArray document, gzip, systems;
        bool changed = false;
        QHash<QString, QDateTime> seenAt;
    };
    // What the clients have now: a reading that finds the same is not made into bytes again (the
    // document and its gzip form cost more than the reading itself, every second).
    const QByteArray previous = systemsJson_;
    // previous, previousOk and first let the worker decide whether anything changed; first forces
    // the bytes to be built on the first reading.
    const bool previousOk = databaseOk_;
    const bool first = !read_;
    // The silence known before this reading decides freshness; while the server's state is
    // unknown, systems are treated as not silenced.
    const bool silent = serverSilent().value_or(false);
    context_.pool->run<Result>(
        [pending, mayPlace, previous, previousOk, first, silent, seenAt = seenAt_](db::DbConnection& conn) {
            Result r;
            r.time = base::SystemClock().now();
            r.overview = readOverview(conn, UtcNow());
            // The worker updates its own copy of seenAt; the callback adopts it only when the
            // reading succeeded.
            r.seenAt = seenAt;
            markFreshness(r.overview.systems, silent, r.time, r.seenAt);
            r.systems = QJsonDocument(r.overview.systems).toJson(QJsonDocument::Compact);
            // With the same systems JSON and the same ok state as before, changed stays false, so
            // document and gzip are left empty and the clients are not notified.
            r.changed = first || r.overview.ok != previousOk || r.systems != previous;
            if (r.changed) {
                // The bytes are made here, off the event loop, once for every client.
                r.document = overviewDocument(r.overview, r.time);
                r.gzip = gzipped(r.document);
            }
            r.ping.row = pending;
            // The pending row is addressed by the connection's physical id column, using the value
            // captured when the row was inserted.
            const QString id = conn.physicalIdColumn();
            if (pending.isValid()) {
                QStringList columns;
                QList<QVariantList> rows;
                // When this read fails, the row stays pending and is checked again at the next
                // poll.
                if (conn.read(QStringLiteral("SELECT TrmPingReq_Served FROM Terminal_Ping_Requests WHERE ") +
                                  id + QStringLiteral("=?"),
                              {pending}, &columns, &rows) &&
                    (rows.isEmpty() || rows[0][0].toInt() == 1)) {
                    // A PostgreSQL row served has moved to a new place: gone from its old one is served.
                    r.ping.served = true;
                    r.ping.row = QVariant();
                    // Where the served row is still found (SQLite keeps its rowid), it goes: the
                    // station's rows would otherwise pile up until the server's next start.
                    if (!rows.isEmpty())
                        conn.write(QStringLiteral("DELETE FROM Terminal_Ping_Requests WHERE ") + id +
                                       QStringLiteral("=? AND TrmPingReq_Served=?"),
                                   {pending, 1});
                }
            } else if (mayPlace) {
                // On PostgreSQL, RETURNING hands back the new row's ctid. If the insert fails, no
                // row becomes pending and a later poll may place one.
                const bool pg = conn.kind() == db::DbKind::PostgreSql;
                QVariant returned;
                if (conn.write(
                        QStringLiteral("INSERT INTO Terminal_Ping_Requests (TrmPingReq_Served) VALUES (?)") +
                            (pg ? QStringLiteral(" RETURNING ctid") : QString()),
                        {0}, nullptr, &returned))
                    r.ping.row = returned;
            }
            return r;
        },
        this,
        [this](Result r) {
            // Clearing polling_ first lets the next tick start a reading.
            polling_ = false;
            // lastServed_ feeds the liveness JSON, lastServedUtc_ feeds serverView, and
            // sinceServed_ times the pause before the next ping row.
            if (r.ping.served) {
                lastServed_ = r.time;
                lastServedUtc_ = QDateTime::currentDateTimeUtc();
                sinceServed_.start();
            }
            // pingWaiting_ restarts only when a row becomes pending where none was, so it measures
            // that row's age.
            if (r.ping.row.isValid() && !pingRow_.isValid())
                pingWaiting_.start();
            pingRow_ = r.ping.row;

            read_ = true;
            databaseError_ = r.overview.error;
            // A failed reading keeps the earlier seen times, so stale systems still show when they
            // were last fresh.
            if (r.overview.ok)
                seenAt_ = std::move(r.seenAt);
            // Clients get only the new version number and fetch the overview bytes themselves.
            if (r.changed) {
                databaseOk_ = r.overview.ok;
                systems_ = r.overview.systems;
                overview_ = std::move(r.document);
                overviewGzip_ = std::move(r.gzip);
                systemsJson_ = std::move(r.systems);
                ++version_;
                pushAll(overviewEvent());
            }
            const QByteArray alarms = QJsonDocument(r.overview.alarms).toJson(QJsonDocument::Compact);
            // Alarms are sent only from a good reading, and only when their JSON differs from what
            // was last sent.
            if (r.overview.ok && alarms != alarmsJson_) {
                alarmsJson_ = alarms;
                pushAll(event("alarms", alarmsJson_));
            }
            // Liveness can change without any database change, for example when a pending row
            // passes the ping timeout, so it is recomputed on every poll.
            const QByteArray liveness = QJsonDocument(this->liveness()).toJson(QJsonDocument::Compact);
            if (liveness != livenessJson_) {
                livenessJson_ = liveness;
                pushAll(event("liveness", livenessJson_));
            }
            Q_EMIT polled();
        });
}

// Searches the systems of the last changed reading one by one.
std::optional<QJsonObject> LiveFeed::system(const QString& serial) const {
    for (const QJsonValue& s : systems_) {
        if (s[QLatin1String("serial")].toString() == serial)
            return s.toObject();
    }
    return std::nullopt;
}

// A pending row older than pingTimeoutSeconds makes the server silent even if earlier pings were
// served. Otherwise any served ping makes it alive, and with neither it is unknown. Example: with
// a timeout of 30 s, a row pending for 31 s gives silent.
QJsonObject LiveFeed::liveness() const {
    QString server = QStringLiteral("unknown");
    if (pingRow_.isValid() && pingWaiting_.hasExpired(qint64(context_.settings->pingTimeoutSeconds) * 1000))
        server = QStringLiteral("silent");
    else if (lastServed_.isValid())
        server = QStringLiteral("alive");
    return QJsonObject{
        {QStringLiteral("server"), server},
        {QStringLiteral("lastServed"), jsonTime(lastServed_)},
        {QStringLiteral("database"), databaseOk_ ? QStringLiteral("ok") : QStringLiteral("error")},
        {QStringLiteral("databaseError"), databaseOk_ ? QString() : DatabaseUnreadable}};
}

// Derived from liveness, so the two always agree.
std::optional<bool> LiveFeed::serverSilent() const {
    const QString server = liveness().value(QStringLiteral("server")).toString();
    if (server == u"unknown")
        return std::nullopt;
    return server == u"silent";
}

// Compact JSON has no line breaks, so one data line carries the whole payload; the blank line ends
// the event.
QByteArray LiveFeed::event(const char* name, const QByteArray& data) {
    return QByteArray("event: ") + name + "\ndata: " + data + "\n\n";
}

QByteArray LiveFeed::overviewEvent() const {
    return event("overview", QByteArray("{\"version\":") + QByteArray::number(version_) + '}');
}

void LiveFeed::addClient(Reply reply) {
    // The extra header asks a buffering proxy to pass events on at once. If the stream cannot
    // start, the reply is dropped.
    if (!reply.startStream(200, "text/event-stream; charset=utf-8", {{"X-Accel-Buffering", "no"}}))
        return;
    // A new client gets the current version and liveness, plus the alarms once a good reading has
    // produced them, all in one chunk, so it need not wait for the next change.
    reply.writeChunk(overviewEvent() + event("liveness", livenessJson_) +
                     (alarmsJson_.isEmpty() ? QByteArray() : event("alarms", alarmsJson_)));
    clients_.push_back(std::move(reply));
}

void LiveFeed::pushAll(const QByteArray& data) {
    for (auto it = clients_.begin(); it != clients_.end();) {
        // Closed clients and those whose write failed are removed during the walk; erase returns
        // the next position.
        if (it->isOpen() && it->writeChunk(data))
            ++it;
        else
            it = clients_.erase(it);
    }
}

// A comment line, which event-stream clients ignore, keeps idle connections open and lets pushAll
// prune clients that have gone.
void LiveFeed::keepAlive() {
    pushAll(": keep-alive\n\n");
}

} // namespace station::data
