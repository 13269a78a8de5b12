#pragma once

#include "alarms/Conditions.h"
#include "station/StationContext.h"
#include "station/data/DataTimings.h"
#include "station/http/Reply.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include <list>
#include <optional>

namespace station::data {

// The live picture of the site, read once a second on the pool: the overview (built into its JSON
// once, served as those bytes to every client), the counts of the alarms, and the server's
// liveness, watched through a ping row of the station's own. Clients of the live stream are told
// at once and after every change: the liveness and the alarms' counts themselves, and of the
// overview only its new version number, upon which a page asks for
// the overview (compressed, from the cache). Pushing the whole overview, hundreds of kilobytes for a
// large site, to every open page at every change would hold that much per page in the sockets.
class LiveFeed : public QObject {
    Q_OBJECT
public:
    LiveFeed(StationContext& context, const DataTimings& timings, QObject* parent = nullptr);
    ~LiveFeed() override;

    // The overview as last read; before the first reading, that the database was not read yet.
    const QByteArray& overview() const { return overview_; }
    // The same in gzip form; empty when it could not be made.
    const QByteArray& overviewGzip() const { return overviewGzip_; }
    // One system of the overview; nothing when unknown. Empty object with databaseOk false when the
    // database could not be read.
    std::optional<QJsonObject> system(const QString& serial) const;
    bool databaseOk() const { return databaseOk_; }
    QJsonObject liveness() const;
    // The server as the liveness has it: silent or serving its pings (nothing while not known), and
    // when a ping of this station was last served.
    std::optional<bool> serverSilent() const;
    alarms::ServerView serverView() const { return {serverSilent(), lastServedUtc_}; }
    // Takes a GET /api/live answer over: the stream stays open until the client leaves.
    void addClient(Reply reply);

Q_SIGNALS:
    // A reading of the database ended (tests wait on it).
    void polled();

private:
    struct Ping; // what the pool's work learned about the station's ping row
    void poll();
    void pushAll(const QByteArray& event);
    void keepAlive();
    static QByteArray event(const char* name, const QByteArray& data);
    QByteArray overviewEvent() const;

    StationContext& context_;
    DataTimings timings_;
    QTimer pollTimer_;
    QTimer keepAliveTimer_;
    bool polling_ = false;

    QByteArray overview_;
    QByteArray overviewGzip_;
    QByteArray systemsJson_; // the last systems, to see a change
    quint64 version_ = 0;    // counts the changes of the overview
    QJsonArray systems_;
    QHash<QString, QDateTime> seenAt_; // when each system's values were last seen current
    bool databaseOk_ = false;
    bool read_ = false;
    QString databaseError_;

    // The ping row the station keeps pending: its physical id, and since when it waits.
    QVariant pingRow_;
    QElapsedTimer pingWaiting_;
    QElapsedTimer sinceServed_;
    QDateTime lastServed_;
    QDateTime lastServedUtc_;
    QByteArray livenessJson_;
    QByteArray alarmsJson_;

    std::list<Reply> clients_;
};

} // namespace station::data
