#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Several collectors on one PostgreSQL database: each serves the systems it claims. Who may serve a
// system and who ranks first for it are decided here, from what every collector tells the database
// about itself in the name of its connection.
namespace scan {

// A collector: its name from the settings and the COM ports its [Ports] section names.
struct Collector {
    QString name;
    quint16 comPorts = 0; // bit n-1: COM n, whose device this collector's machine has
    QString host;
    qint64 pid = 0;

    bool mayServeCom(int comPort) const {
        return comPort >= 1 && comPort <= 16 && (comPorts >> (comPort - 1)) & 1;
    }
    bool operator==(const Collector&) const = default;
};

// A collector's name as its connection carries it, and so as the other collectors know it: the
// configured name cut to 20 bytes of UTF-8, ":" made "_".
QString CollectorName(const QString& configured);
// How a server names its database connection: "valcorin:<host>:<pid>", and a collector
// "valcorin:<host>:<pid>:<name>:<COM ports as 4 hex digits>". Host and name are cut so that the
// whole fits PostgreSQL's 63 bytes; ":" in them becomes "_".
QString ApplicationName(const QString& host, qint64 pid, const std::optional<Collector>& collector);
// How a lane of the scan names its own database connection: after the server whose lane it is, but
// never as a server or a collector (that is the scan's own connection, the one that holds the claims).
QString LaneApplicationName(const QString& serverName);
// Whether a connection's name is a server's, and the collector it names (nothing for a server
// without a collector name, or for anything else).
bool IsServerConnection(const QString& applicationName);
std::optional<Collector> CollectorOf(const QString& applicationName);
// "host, διεργασία pid" of a server's connection name, for the operator (who holds a database).
QString ServerOf(const QString& applicationName);

// A system's weight with a collector: the system goes to the live collector of the highest weight
// among those that may serve it (rendezvous hashing, so that a collector that comes or goes moves
// only its own share of the systems).
quint64 ClaimWeight(const QString& collector, const QString& serial);
// The collector that should serve a system: any for a network system, only one whose [Ports] names
// its COM port for a serial system. Nothing when no live collector may.
std::optional<QString> ChooseCollector(const QString& serial, bool serialSystem, int comPort,
                                       const QList<Collector>& live);
// The key of the advisory lock that is a system's claim.
qint64 ClaimKey(const QString& serial);
// The key of the advisory lock whose holder answers the requests for systems nobody claims.
inline constexpr qint64 LeaderKey = -0x56414C434F52494ELL; // negative: never a claim key

} // namespace scan
