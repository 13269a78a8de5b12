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
// a salted SHA-256 of its attributes. Once the server completed the row, the station reads the reply,
// deletes the row and writes the reply into its log.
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
        QByteArray hash;
        Caller caller;
        QElapsedTimer waiting;
        std::optional<int> reply;
    };
    // Requests older than requestForgotten, answered or not, are dropped.
    void forgetOld();
    void poll();

    StationContext& context_;
    DataTimings timings_;
    QByteArray salt_;
    QHash<QString, Pending> requests_;
    QTimer pollTimer_;
    bool polling_ = false;
};

} // namespace station::data
