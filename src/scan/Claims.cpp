/*
 * Divides the registered systems among the collectors connected to one PostgreSQL database, using
 * session-level advisory locks: one per system, keyed by ClaimKey of its serial, plus LeaderKey
 * for a single leader. refresh or refreshIfCollectorsChanged read the live collectors from
 * pg_stat_activity and the held locks from pg_locks. apply then lets ChooseCollector pick a
 * collector per system, locks the systems picked for this one and unlocks those no longer picked.
 * It also records who holds what, for snapshot, holderOf and takeTaken. holds and releaseAll first
 * check that the session that took the locks is still current, since the locks go with it.
 */
#include "scan/Claims.h"

#include "db/Purge.h"
#include "db/RowSet.h"
#include "db/Schema.h"
#include "scan/ScanLog.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace scan {

namespace {

// Every advisory lock held on this database with a 64-bit key, and the name of the connection
// that holds it.
const QString HeldLocks = QStringLiteral(
    "SELECT (l.classid::bigint << 32) | l.objid::bigint, a.application_name FROM pg_locks l "
    "JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory' AND l.objsubid = 1 "
    "AND l.granted AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())");

std::optional<QHash<qint64, QString>> heldLocks(db::DbConnection& db) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!db.read(HeldLocks, {}, &columns, &rows))
        return std::nullopt;
    QHash<qint64, QString> held;
    for (const QVariantList& row : rows)
        held.insert(row.value(0).toLongLong(), row.value(1).toString());
    return held;
}

} // namespace

Claims::Claims(db::DbConnection& db, Collector self)
    : db_(db)
    , self_(std::move(self)) {}

bool Claims::sessionUnchanged() const {
    // The session is compared first: after a reconnect the old session's locks are gone, even if
    // the connection is open.
    return session_ == db_.session() && db_.isOpen() && !db_.connectionLost();
}

bool Claims::tryLock(qint64 key) {
    // Does not wait: false when another session holds the key or when the query fails.
    const std::optional<QVariant> got =
        db::queryValue(db_, QStringLiteral("SELECT pg_try_advisory_lock(?)"), {key});
    return got && got->toBool();
}

void Claims::unlock(qint64 key) {
    db::queryValue(db_, QStringLiteral("SELECT pg_advisory_unlock(?)"), {key});
}

std::optional<QList<Collector>> Claims::liveCollectors() {
    QStringList columns;
    QList<QVariantList> rows;
    if (!db_.read(QStringLiteral(
                      "SELECT application_name FROM pg_stat_activity WHERE datname = current_database()"),
                  {}, &columns, &rows))
        return std::nullopt;
    QList<Collector> live;
    for (const QVariantList& row : rows) {
        // Connections whose names CollectorOf does not parse are ignored, and duplicates collapse
        // into one entry.
        const std::optional<Collector> c = CollectorOf(row.value(0).toString());
        if (c && !live.contains(*c))
            live.append(*c);
    }
    // In one order, so that two looks at the same collectors compare equal.
    std::sort(live.begin(), live.end(), [](const Collector& a, const Collector& b) {
        return std::tie(a.name, a.host, a.pid) < std::tie(b.name, b.host, b.pid);
    });
    return live;
}

bool Claims::refresh(std::vector<ScanSystem>& systems) {
    // Stamps session_ and backend_ so later calls can tell a reconnect; backend_ stays 0 when the
    // pid query fails.
    if (session_ != db_.session()) {
        // The locks went with the session that took them.
        held_.clear();
        leader_ = false;
        session_ = db_.session();
        const std::optional<QVariant> pid = db::queryValue(db_, QStringLiteral("SELECT pg_backend_pid()"));
        backend_ = pid ? pid->toLongLong() : 0;
    }
    const std::optional<QList<Collector>> live = liveCollectors();
    // Locks are queried only after the collectors were read; if either query fails, the refresh
    // fails without touching any claim.
    const std::optional<QHash<qint64, QString>> held = live ? heldLocks(db_) : std::nullopt;
    if (!held)
        return false;
    apply(*live, *held, systems);
    return true;
}

std::optional<bool> Claims::collectorsChanged() {
    const std::optional<QList<Collector>> live = liveCollectors();
    return live ? std::optional<bool>(*live != live_) : std::nullopt;
}

bool Claims::refreshIfCollectorsChanged(std::vector<ScanSystem>& systems) {
    if (session_ != db_.session())
        return refresh(systems);
    const std::optional<QList<Collector>> live = liveCollectors();
    if (!live)
        return false;
    // With the same collectors, ChooseCollector would pick the same ones, so the lock query is
    // skipped.
    if (*live == live_)
        return true;
    const std::optional<QHash<qint64, QString>> held = heldLocks(db_);
    if (!held)
        return false;
    qCInfo(lcScan).noquote() << self_.name << "sees the collectors change";
    apply(*live, *held, systems);
    return true;
}

void Claims::apply(const QList<Collector>& live, const QHash<qint64, QString>& held,
                   std::vector<ScanSystem>& systems) {
    live_ = live;
    waiting_ = 0;
    // holders_ is rebuilt from scratch; before keeps the previous holders for the taken_
    // bookkeeping.
    const QHash<QString, QString> before = std::exchange(holders_, {});
    heldKeys_ = QSet<qint64>(held.keyBegin(), held.keyEnd());
    for (ScanSystem& s : systems) {
        const qint64 key = ClaimKey(s.SerialNumber);
        const std::optional<QString> chosen =
            ChooseCollector(s.SerialNumber, s.isSerial(), s.Channel.address().comPort, live);
        const bool mine = chosen == self_.name;
        bool letGo = false;
        // held_ is checked first because PostgreSQL advisory locks stack within a session: locking
        // a held key again would need two unlocks.
        if (mine && !held_.contains(key) && tryLock(key)) {
            held_.insert(key);
            heldKeys_.insert(key);
            qCInfo(lcScan).noquote() << self_.name << "claims" << s.SerialNumber;
            // Whoever held it last, or was let go to: a collector may take a system and die before
            // this one looks again, and one that dies may still be listed as live for a look after
            // its claims went.
            if (const QString from = lastHolder_.value(s.SerialNumber, before.value(s.SerialNumber));
                from != self_.name)
                taken_[from].append(s.SerialNumber);
        } else if (!mine && held_.contains(key)) {
            // Unlocking lets the chosen collector take the system on its next look.
            unlock(key);
            held_.remove(key);
            letGo = true;
            qCInfo(lcScan).noquote() << self_.name << "lets go of" << s.SerialNumber;
        }
        s.Claimed = held_.contains(key);
        if (!s.Claimed) // whatever this collector knew of the logger is the holder's to find out
            s.LinkState = LinkState::Offline;
        // held was read before the unlock above, so for a system just let go it would still name
        // this collector; letGo suppresses that.
        const std::optional<Collector> holder =
            !letGo && held.contains(key) ? CollectorOf(held.value(key)) : std::nullopt;
        if (s.Claimed)
            holders_.insert(s.SerialNumber, self_.name);
        else if (holder)
            holders_.insert(s.SerialNumber, holder->name);
        // A system that was let go is remembered under the collector it was let go to; otherwise
        // it is remembered under its current holder, if there is one.
        if (letGo)
            lastHolder_.insert(s.SerialNumber, chosen.value_or(QString()));
        else if (holders_.contains(s.SerialNumber))
            lastHolder_.insert(s.SerialNumber, holders_.value(s.SerialNumber));
        // A collector of the same name would never let go (two collectors named alike).
        if (mine && !s.Claimed && holder && holder->name != self_.name)
            ++waiting_;
        s.Health.collector = holders_.value(s.SerialNumber);
    }
    if (!leader_)
        leader_ = tryLock(LeaderKey);
}

QMap<QString, QStringList> Claims::takeTaken() {
    // Hands over and clears the map from previous holder to the serials taken from it; a key may
    // be empty when no holder was known.
    return std::exchange(taken_, {});
}

bool Claims::holds(const QString& serial) const {
    // False after a reconnect even if held_ still lists the key, since the lock went with the old
    // session.
    return sessionUnchanged() && held_.contains(ClaimKey(serial));
}

ClaimSnapshot Claims::snapshot(quint64 version) const {
    ClaimSnapshot s;
    s.version = version;
    s.holders = holders_;
    // mine lists the holders_ entries whose lock this collector holds.
    for (auto i = holders_.cbegin(); i != holders_.cend(); ++i) {
        if (held_.contains(ClaimKey(i.key())))
            s.mine.insert(i.key());
    }
    s.heldKeys = heldKeys_;
    s.leader = leader();
    s.waiting = waiting_;
    s.backend = backend_;
    return s;
}

QString Claims::holderOf(const QString& serial) const {
    return holders_.value(serial);
}

void Claims::releaseAll() {
    // Unlocks only on the session that took the locks, since on any other session they are already
    // gone; the bookkeeping below is cleared either way.
    if (sessionUnchanged()) {
        for (qint64 key : std::as_const(held_))
            unlock(key);
        if (leader_)
            unlock(LeaderKey);
    }
    held_.clear();
    holders_.clear();
    lastHolder_.clear();
    leader_ = false;
}

ClaimGuard::ClaimGuard(db::DbConnection& db, const ClaimView* claims, const QString& serial)
    : db_(db)
    , set_(claims != nullptr && !serial.isEmpty()) {
    if (set_)
        db_.setWriteGuard([claims, serial] {
            return claims->holds(serial)
                       ? QString()
                       : QStringLiteral("this collector no longer holds the claim on ") + serial;
        });
}

ClaimGuard::~ClaimGuard() {
    if (set_)
        db_.setWriteGuard({});
}

std::optional<Claims::Others> Claims::ServedByOthers(db::DbConnection& db) {
    // A lock held by any session counts, this connection's included; the server list leaves out
    // this connection by its pid.
    const std::optional<QHash<qint64, QString>> held = heldLocks(db);
    QStringList columns;
    QList<QVariantList> registered;
    QList<QVariantList> servers;
    if (!held ||
        !db.read(QStringLiteral("SELECT SyI_Serialnumber FROM ") + QLatin1String(db::table::SystemsInfo), {},
                 &columns, &registered) ||
        !db.read(
            QStringLiteral("SELECT application_name FROM pg_stat_activity WHERE datname = current_database() "
                           "AND pid <> pg_backend_pid()"),
            {}, &columns, &servers))
        return std::nullopt;
    Others others;
    for (const QVariantList& row : registered) {
        const QString serial = row.value(0).toString();
        if (held->contains(ClaimKey(serial)))
            others.systems.insert(serial);
    }
    for (const QVariantList& row : servers)
        others.anyServer = others.anyServer || IsServerConnection(row.value(0).toString());
    return others;
}

bool ResetLiveState(db::DbConnection& db, bool collector, db::DbError* error) {
    Claims::Others others;
    if (collector) {
        const std::optional<Claims::Others> served = Claims::ServedByOthers(db);
        if (!served) {
            *error = db.lastError();
            return false;
        }
        others = *served;
    }
    // Without a collector, others stays empty, so no system is kept and the last argument of
    // PurgeLiveTables is true.
    return db::PurgeLiveTables(db, error, others.systems, !others.anyServer) &&
           db::ResetOnlineStates(db, others.systems, error);
}

} // namespace scan
