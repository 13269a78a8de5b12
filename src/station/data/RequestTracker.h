#pragma once

#include "station/Roles.h"
#include "station/StationContext.h"
#include "station/data/DataTimings.h"
#include "station/data/RequestForm.h"
#include "station/http/Reply.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <optional>

namespace station::data {

// The operators' requests to loggers, placed as Terminal_Requests rows for the server to carry out.
// The security code goes into the row and nowhere else: to find the row again the station keeps only
// a salted SHA-256 of its attributes. The audit trail gets the request with the row, and its reply
// when the station reads it (deleting the row in the same transaction), or "unanswered" once the
// operator is told so (a reply that comes later is written too).
class RequestTracker : public QObject {
    Q_OBJECT
public:
    RequestTracker(StationContext& context, const DataTimings& timings, QObject* parent = nullptr);

    // Checks the system (known and in use) and, for a sensor's alarm, the sensor (in use), places the
    // row and answers 202 {"id"}; 404 or 503 otherwise.
    void place(RequestForm form, const Caller& caller, Reply reply);
    // {"id","state","reply","text"}; nothing for an id the station does not know.
    std::optional<QJsonObject> state(const QString& id) const;

Q_SIGNALS:
    // A reply was read (tests wait on it).
    void answered(const QString& id);

private:
    struct Pending {
        QString serial;
        int type = 0;
        std::optional<int> sensor;
        QByteArray hash;
        Caller caller;
        QElapsedTimer waiting;
        std::optional<int> reply;
        bool toldUnanswered = false;
    };
    // Requests older than requestForgotten, answered or not, are dropped; the row of one still
    // unanswered is deleted at the next look.
    void forgetOld();
    // Writes "unanswered" for the requests that have just become so.
    void recordUnanswered();
    void poll();

    struct Waiting {
        QString id, serial;
        int type;
        std::optional<int> sensor;
        QByteArray hash;
        Caller caller;
    };

    StationContext& context_;
    DataTimings timings_;
    QByteArray salt_;
    QHash<QString, Pending> requests_;
    QList<Waiting> abandoned_; // given up: their rows still to be deleted
    bool logOwed_ = false;     // SQLite's write-ahead log still to be emptied of deleted rows
    QTimer pollTimer_;
    bool polling_ = false;
};

} // namespace station::data
