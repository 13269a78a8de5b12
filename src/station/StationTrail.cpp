#include "station/StationTrail.h"

#include "db/DbConnection.h"
#include "station/DbPool.h"
#include "station/Logging.h"

#include <QJsonDocument>
#include <QSysInfo>

#include <atomic>

namespace station {

namespace {

// The longest person the station writes: a user name's limit, so that a name typed at the log-in
// cannot fill the trail. A character outside the basic plane is never cut in half.
QString personOf(const QString& name) {
    constexpr qsizetype Longest = 64;
    if (name.size() <= Longest)
        return name;
    return name.left(name.at(Longest - 1).isHighSurrogate() ? Longest - 1 : Longest);
}

audit::Entry withAddress(audit::Entry entry, const QString& address) {
    if (!address.isEmpty())
        entry.details.insert(QStringLiteral("address"), address);
    return entry;
}

} // namespace

audit::Actor StationActor(const QString& person) {
    return {QSysInfo::machineHostName(), audit::program::Station, personOf(person)};
}

audit::Actor StationProcessActor() {
    return audit::LocalActor(audit::program::Station);
}

bool StationTrail::recordOn(db::DbConnection& conn, const audit::Actor& actor, const QString& address,
                            const QList<audit::Entry>& entries) {
    // Asked every time rather than remembered: a database brought up to date while the station runs
    // has its trail written from then on.
    const std::optional<bool> present = audit::TrailPresent(conn);
    if (!present)
        return false;
    if (!*present) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            qCWarning(lcStation).noquote() << audit::MissingTrailText(UpgradeCommand);
        return true;
    }
    for (const audit::Entry& entry : entries) {
        if (!audit::Append(conn, actor, withAddress(entry, address)))
            return false;
    }
    return true;
}

bool StationTrail::recordOn(db::DbConnection& conn, const Caller& caller, const audit::Entry& entry) {
    return recordOn(conn, StationActor(caller.user), caller.address, {entry});
}

void StationTrail::record(const audit::Actor& actor, const QString& address, audit::Entry entry) {
    pool_->post([this, actor, address, entry = std::move(entry)](db::DbConnection& conn) {
        if (conn.isOpen() && recordOn(conn, actor, address, {entry})) {
            missed_.ended();
            return;
        }
        // While the database is away every entry misses: the log tells of them once a minute.
        missed_.met(QStringLiteral("%1 %2 %3 %4 (%5)")
                        .arg(entry.action, actor.person, entry.serial,
                             QString::fromUtf8(QJsonDocument(entry.details).toJson(QJsonDocument::Compact)),
                             conn.lastError().description));
    });
}

void StationTrail::record(const Caller& caller, audit::Entry entry) {
    record(StationActor(caller.user), caller.address, std::move(entry));
}

} // namespace station
