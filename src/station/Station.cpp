#include "station/Station.h"

#include "station/Logging.h"
#include "station/accounts/Accounts.h"

namespace station {

Station::Station(StationSettings settings, StationTimings timings, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , pool_(std::make_unique<DbPool>(settings_.database, settings_.databaseConnections))
    , log_(std::make_unique<StationLog>(pool_.get())) {
    context_.pool = pool_.get();
    context_.settings = &settings_;
    context_.log = log_.get();
    context_.owner = this;
    accounts_ = std::make_unique<Accounts>(
        context_, SessionLimits{settings_.sessionIdle, settings_.sessionLifetime, timings.sessionRecheck},
        timings.throttle);
    accounts_->addRoutes(router_);
    AddDataRoutes(router_, context_, timings.data);
    server_ = std::make_unique<StationServer>(router_, accounts_->sessions(),
                                              ServerOptions{settings_.secureCookies(), settings_.behindProxy},
                                              timings.http);
}

Station::~Station() {
    // No connection asks for anything more; work still running on the pool ends before the parts
    // it reaches go.
    server_.reset();
    pool_.reset();
}

bool Station::start(QString* error) {
    return server_->start(settings_.listenAddress, settings_.listenPort, settings_.certificateFile,
                          settings_.keyFile, error);
}

} // namespace station
