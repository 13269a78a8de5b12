#pragma once

#include "scan/Claims.h"

#include <QElapsedTimer>

#include <memory>
#include <mutex>

namespace scan {

// The claims a collector's scan holds on its own connection, published for its lanes: the scan
// looks at the claims and publishes what it found; the lanes read the latest at their cycle starts.
class ClaimBoard {
public:
    void publish(ClaimSnapshot snapshot);
    std::shared_ptr<const ClaimSnapshot> current() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ClaimSnapshot> current_ = std::make_shared<const ClaimSnapshot>();
};

// A lane's view of the claims its scan holds: the systems the latest snapshot gives this collector.
// Before the lane writes for a system the database is asked, on the lane's own connection, whether
// the scan's session still holds the claim (a session that is gone took its claims with it, and
// another collector may serve the system by now).
class SharedClaims final : public ClaimView {
public:
    // `first`: the collector's first lane, the one that answers for the systems nobody claims when
    // the collector does.
    SharedClaims(const ClaimBoard& board, db::DbConnection& db, Collector self, bool first);

    const Collector& self() const override { return self_; }
    bool refresh(std::vector<ScanSystem>& systems) override;
    bool refreshIfCollectorsChanged(std::vector<ScanSystem>& systems) override;
    std::optional<bool> collectorsChanged() override;
    int waiting() const override { return snapshot_->waiting; }
    bool holds(const QString& serial) const override;
    QString holderOf(const QString& serial) const override { return snapshot_->holders.value(serial); }
    bool claimedByAnyone(const QString& serial) const override {
        return snapshot_->heldKeys.contains(ClaimKey(serial));
    }
    bool leader() const override { return first_ && snapshot_->leader; }
    // The scan records what it took and lets go of its claims itself.
    QMap<QString, QStringList> takeTaken() override { return {}; }
    void releaseAll() override {}

private:
    const ClaimBoard& board_;
    db::DbConnection& db_;
    Collector self_;
    bool first_;
    std::shared_ptr<const ClaimSnapshot> snapshot_;
    // The last time the database confirmed the scan's session holds its claims, and what it held.
    mutable QElapsedTimer confirmed_;
    mutable QSet<qint64> confirmedKeys_;
};

} // namespace scan
