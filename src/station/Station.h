#pragma once

#include "station/StationContext.h"
#include "station/StationSettings.h"
#include "station/accounts/LoginThrottle.h"
#include "station/accounts/Sessions.h"
#include "station/alarms/AlarmEngine.h"
#include "station/alarms/NotifySettings.h"
#include "station/data/DataTimings.h"
#include "station/http/StationServer.h"

#include <QObject>

#include <memory>

namespace station {

class Accounts;
class Notifier;

// The time constants of the station; tests shrink them.
struct StationTimings {
    std::chrono::milliseconds sessionRecheck = SessionLimits{}.recheck;
    HttpLimits http;
    ThrottleLimits throttle;
    data::DataTimings data;
    AlarmTimings alarms;
    NotifyTimings notify;
};

// The whole station: the database pool, the accounts, the routes and the HTTP server.
class Station : public QObject {
    Q_OBJECT
public:
    explicit Station(StationSettings settings, StationTimings timings = {}, QObject* parent = nullptr);
    ~Station() override;

    // Listens where the settings say; false with *error when it cannot (address in use, TLS files).
    // Started, the station's start is written into the audit trail, and its stop when it ends.
    bool start(QString* error);
    quint16 port() const { return server_->port(); }
    StationContext& context() { return context_; }

private:
    StationSettings settings_;
    std::unique_ptr<DbPool> pool_;
    std::unique_ptr<StationTrail> trail_;
    StationContext context_;
    std::unique_ptr<Accounts> accounts_;
    std::unique_ptr<Notifier> notifier_; // none where [Alarms] Enabled=0
    Router router_;
    std::unique_ptr<StationServer> server_;
    bool started_ = false;
};

} // namespace station
