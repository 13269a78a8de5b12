/*
 * Wires the station together. The database pool and audit trail come first, and a shared context
 * hands them to the account, data, alarm and notify routes on one router. The HTTP server is built
 * last from that router and the sessions. Start and stop are recorded in the trail with the
 * build's version, and the destructor takes the parts down so that queued database work runs
 * before the pool goes.
 */
#include "station/Station.h"

#include "station/Logging.h"
#include "station/accounts/Accounts.h"
#include "station/alarms/Notifier.h"
#include "station/alarms/NotifyRoutes.h"
#include "station/data/LiveFeed.h"

namespace station {

Station::Station(StationSettings settings, StationTimings timings, QObject* parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , pool_(std::make_unique<DbPool>(settings_.database, settings_.databaseConnections))
    , trail_(std::make_unique<StationTrail>(pool_.get())) {
    // The context holds raw pointers to this object's members, so the routes given it depend on
    // the station staying alive.
    context_.pool = pool_.get();
    context_.settings = &settings_;
    context_.trail = trail_.get();
    context_.owner = this;
    accounts_ = std::make_unique<Accounts>(
        context_, SessionLimits{settings_.sessionIdle, settings_.sessionLifetime, timings.sessionRecheck},
        timings.throttle);
    accounts_->addRoutes(router_);
    data::LiveFeed* feed = AddDataRoutes(router_, context_, timings.data);
    // The alarm routes read the live feed's server view through this lambda, which holds the feed
    // by raw pointer.
    AddAlarmRoutes(router_, context_, timings.alarms, [feed] { return feed->serverView(); });
    if (settings_.notify.enabled)
        notifier_ = std::make_unique<Notifier>(settings_.database, settings_.notify, timings.notify);
    // With notifications disabled the notifier stays null, and the notify routes receive a null
    // pointer.
    AddNotifyRoutes(router_, context_, notifier_.get());
    server_ = std::make_unique<StationServer>(router_, accounts_->sessions(),
                                              ServerOptions{settings_.secureCookies(), settings_.behindProxy,
                                                            [pool = pool_.get()] { return pool->fault(); }},
                                              timings.http);
}

namespace {

audit::Entry versionEntry(const QString& action) {
    return {action, {}, {}, {{QStringLiteral("version"), QStringLiteral(VALCORIN_VERSION)}}};
}

} // namespace

Station::~Station() {
    // No connection asks for anything more; the entries still owed to the trail, the stop last, are
    // written before the pool ends, and work still running ends before the parts it reaches go.
    server_.reset();
    notifier_.reset();
    if (started_)
        trail_->record(StationProcessActor(), {}, versionEntry(audit::action::Stop));
    // Waits until every queued job, the stop entry included, has run.
    pool_->drain();
    pool_.reset();
}

bool Station::start(QString* error) {
    started_ = server_->start(settings_.listenAddress, settings_.listenPort, settings_.certificateFile,
                              settings_.keyFile, error);
    if (started_)
        trail_->record(StationProcessActor(), {}, versionEntry(audit::action::Start));
    // The notifier starts only once the server listens, and only when it was created.
    if (started_ && notifier_)
        notifier_->start();
    return started_;
}

} // namespace station
