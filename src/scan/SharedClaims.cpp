/*
 * Passes the claims a collector's scan holds to its lanes and tells each lane which systems it may
 * serve. The scan publishes snapshots on a ClaimBoard under a mutex. A SharedClaims takes the
 * latest one at refresh and marks each system claimed or not. Before a write, it checks in
 * pg_locks that the scan's backend still holds the granted advisory lock for that serial number.
 */
#include "scan/SharedClaims.h"

#include "db/DbConnection.h"

namespace scan {

namespace {

// How long the database's word on the scan's claims is taken as it stands.
constexpr qint64 ConfirmedMs = 250;

} // namespace

void ClaimBoard::publish(ClaimSnapshot snapshot) {
    // The snapshot is built before locking, so the lock covers only the pointer swap. Readers keep
    // older snapshots alive through their own pointers.
    auto next = std::make_shared<const ClaimSnapshot>(std::move(snapshot));
    const std::lock_guard lock(mutex_);
    current_ = std::move(next);
}

std::shared_ptr<const ClaimSnapshot> ClaimBoard::current() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

SharedClaims::SharedClaims(const ClaimBoard& board, db::DbConnection& db, Collector self, bool first)
    : board_(board)
    , db_(db)
    , self_(std::move(self))
    , first_(first)
    , snapshot_(board.current()) {}

bool SharedClaims::refresh(std::vector<ScanSystem>& systems) {
    snapshot_ = board_.current();
    for (ScanSystem& s : systems) {
        s.Claimed = snapshot_->mine.contains(s.SerialNumber);
        if (!s.Claimed) // whatever this lane knew of the logger is the holder's to find out
            s.LinkState = LinkState::Offline;
        s.Health.collector = snapshot_->holders.value(s.SerialNumber);
    }
    return true;
}

bool SharedClaims::refreshIfCollectorsChanged(std::vector<ScanSystem>& systems) {
    return collectorsChanged().value_or(false) ? refresh(systems) : true;
}

std::optional<bool> SharedClaims::collectorsChanged() {
    return board_.current()->version != snapshot_->version;
}

bool SharedClaims::holds(const QString& serial) const {
    if (!snapshot_->mine.contains(serial))
        return false;
    // The database is asked at most once every 250 ms. Within that window the cached key set
    // answers for any serial number.
    if (!confirmed_.isValid() || confirmed_.elapsed() >= ConfirmedMs) {
        QStringList columns;
        QList<QVariantList> rows;
        // Clearing and invalidating first means a failed query leaves no confirmation behind, and
        // the next call asks again.
        confirmedKeys_.clear();
        confirmed_.invalidate();
        if (!db_.read(QStringLiteral("SELECT (classid::bigint << 32) | objid::bigint FROM pg_locks WHERE "
                                     "locktype = 'advisory' AND granted AND objsubid = 1 AND pid = ?"),
                      {snapshot_->backend}, &columns, &rows))
            return false;
        for (const QVariantList& row : rows)
            confirmedKeys_.insert(row.value(0).toLongLong());
        confirmed_.start();
    }
    return confirmedKeys_.contains(ClaimKey(serial));
}

} // namespace scan
