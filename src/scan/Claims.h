#pragma once

#include "scan/Collectors.h"
#include "scan/ScanSystem.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <vector>

namespace db {
class DbConnection;
struct DbError;
} // namespace db

namespace scan {

// What a lane of a collector's scan knows of the collector's claims and asks of them (Claims on the
// lane's own connection, or a lane's view of the claims the scan holds on its connection).
class ClaimView {
public:
    virtual ~ClaimView() = default;
    virtual const Collector& self() const = 0;
    // At the start of a cycle: which of the systems this collector serves now (each system's Claimed,
    // its health's collector; one it no longer serves goes off line). False when the database failed.
    virtual bool refresh(std::vector<ScanSystem>& systems) = 0;
    // Within a cycle: the same when collectors came or went since.
    virtual bool refreshIfCollectorsChanged(std::vector<ScanSystem>& systems) = 0;
    virtual std::optional<bool> collectorsChanged() = 0;
    virtual int waiting() const = 0;
    virtual bool holds(const QString& serial) const = 0;
    virtual QString holderOf(const QString& serial) const = 0;
    virtual bool claimedByAnyone(const QString& serial) const = 0;
    virtual bool leader() const = 0;
    // The systems taken since the last call, by whom they were taken from (see Claims).
    virtual QMap<QString, QStringList> takeTaken() = 0;
    virtual void releaseAll() = 0;
};

// The claims a collector holds at a moment, as its lanes in other threads learn them.
struct ClaimSnapshot {
    quint64 version = 0;             // grows with every look at the claims that changed them
    QSet<QString> mine;              // the systems this collector holds
    QHash<QString, QString> holders; // serial number -> the collector that holds it
    QSet<qint64> heldKeys;           // every claim some live session held
    bool leader = false;
    int waiting = 0;
    qint64 backend = 0; // the database session that holds the claims
};

// A collector's claims on the systems of the scan: PostgreSQL session advisory locks keyed by the
// serial numbers. A claim lasts as long as the database session that holds it: when a collector
// stops, crashes or loses its connection, its claims are gone and the others take its systems at
// their next cycle start.
class Claims final : public ClaimView {
public:
    Claims(db::DbConnection& db, Collector self);

    const Collector& self() const override { return self_; }

    // At the start of a cycle: the live collectors and who holds what; this collector takes the
    // systems it ranks first for and lets go of the ones it no longer does. Sets each system's
    // Claimed and its health's collector. False (the database's error noted) when it fails.
    bool refresh(std::vector<ScanSystem>& systems) override;
    // Within a cycle: the same, but only when collectors came or went since the last refresh, so
    // that one that starts gets its share without waiting for a long cycle of the others to end,
    // and the systems of one that died are taken up in the cycle under way.
    bool refreshIfCollectorsChanged(std::vector<ScanSystem>& systems) override;
    // Collectors came or went since the last refresh; nothing when the database cannot tell.
    std::optional<bool> collectorsChanged() override;
    // Systems this collector ranks first for that another collector still held at the last
    // refresh: it lets go of them at its next look, so they are worth asking for again soon.
    int waiting() const override { return waiting_; }
    // This collector holds the system's claim, in the session it took it in.
    bool holds(const QString& serial) const override;
    // The collector that held a system's claim at the last refresh; empty when nobody did.
    QString holderOf(const QString& serial) const override;
    // Some live session held the claim on this serial number at the last refresh (a system this
    // collector's list may not know yet).
    bool claimedByAnyone(const QString& serial) const override {
        return heldKeys_.contains(ClaimKey(serial));
    }
    // This collector answers the requests for systems nobody claims.
    bool leader() const override { return leader_ && sessionUnchanged(); }
    // The systems this collector took since the last call, by the collector that held them at the
    // look before (a live one that let go, or one that died since); "" when none did, as for every
    // system at the first look after a connect (a collector that died before it cannot be known).
    // A system taken again after this collector's own connection was lost is not listed.
    QMap<QString, QStringList> takeTaken() override;
    // Lets go of every claim (the scan closes down).
    void releaseAll() override;

    // What a collector that starts must leave alone: the registered systems other collectors claim
    // now (their live rows), and whether any other server is connected (the ping requests).
    struct Others {
        QSet<QString> systems;
        bool anyServer = false;
    };
    static std::optional<Others> ServedByOthers(db::DbConnection& db);

    // The claims as they stand after the last look (the version counts the looks that changed them).
    ClaimSnapshot snapshot(quint64 version) const;

private:
    std::optional<QList<Collector>> liveCollectors();
    void apply(const QList<Collector>& live, const QHash<qint64, QString>& held,
               std::vector<ScanSystem>& systems);
    bool sessionUnchanged() const;
    bool tryLock(qint64 key);
    void unlock(qint64 key);

    db::DbConnection& db_;
    Collector self_;
    quint64 session_ = 0;
    QSet<qint64> held_;
    QHash<QString, QString> holders_;    // serial number -> collector name
    QHash<QString, QString> lastHolder_; // serial number -> the collector last seen holding it
    QMap<QString, QStringList> taken_;   // collector before -> serial numbers taken from it
    QSet<qint64> heldKeys_;              // every claim a live session held at the last refresh
    QList<Collector> live_;              // the live collectors at the last refresh, in order
    int waiting_ = 0;
    qint64 backend_ = 0; // the session that holds the claims
    bool leader_ = false;
};

// What a server empties when it starts: the live and request tables, and every used system's
// SyI_Online back to 0 (nothing is on line before the scan says so); a collector leaves alone what
// the other collectors serve. Whole statements, never row by row, so that servers starting together
// cannot trip over each other's rows. False (with the error) when the database failed.
bool ResetLiveState(db::DbConnection& db, bool collector, db::DbError* error);

// While it lives, nothing is written on the connection unless this collector still holds the
// claim on the system (no guard without claims, or for no system).
class ClaimGuard {
public:
    ClaimGuard(db::DbConnection& db, const ClaimView* claims, const QString& serial);
    ~ClaimGuard();
    ClaimGuard(const ClaimGuard&) = delete;
    ClaimGuard& operator=(const ClaimGuard&) = delete;

private:
    db::DbConnection& db_;
    bool set_ = false;
};

} // namespace scan
