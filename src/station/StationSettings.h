#pragma once

#include "db/DbConnection.h"
#include "report/Figures.h"
#include "station/alarms/NotifySettings.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <optional>

namespace base {
class SettingsStore;
}

namespace station {

// [Alarms]: the alarm engine and what operators may do with the alarms.
struct AlarmSettings {
    bool enabled = true; // false: this station shows the alarms but evaluates nothing
    std::chrono::seconds offlineAfter{120};
    std::chrono::hours longestShelve{72};
};

// What the station reads from the server's settings file: the database keys of [AppSettings], its
// own section [Station] and the alarms' [Alarms].
struct StationSettings {
    db::ConnectionParameters database;
    QHostAddress listenAddress = QHostAddress::Any;
    quint16 listenPort = 8080;
    QString certificateFile;  // TLS: the site's certificate (PEM) and its private key (PEM);
    QString keyFile;          // both empty: plain HTTP
    bool behindProxy = false; // a TLS reverse proxy on this host forwards to us
    std::chrono::seconds sessionIdle{30 * 60};
    std::chrono::seconds sessionLifetime{12 * 3600};
    int maxHistoryDays = 400;
    int pingTimeoutSeconds = 35;
    int databaseConnections = 4;
    double mktDeltaHOverR = report::DefaultMktDeltaHOverR; // [Report], as the command line's report
    AlarmSettings alarms;
    NotifySettings notify; // [Alarms]: the notifications' delivery

    bool tls() const { return !certificateFile.isEmpty() || !keyFile.isEmpty(); }
    // Cookies and Strict-Transport-Security: the browser reaches us over TLS, ours or the proxy's.
    bool secureCookies() const { return tls() || behindProxy; }
};

// Reads the settings; *error names (in Greek) a value that cannot be used (the listen address, one
// of the two TLS files without the other), and the rest still has its defaults.
StationSettings ReadStationSettings(const base::SettingsStore& store, QString* error = nullptr);

// What the site has still to set up before the station may serve or a command may run, in Greek and
// naming the file: the settings file, the settings the server confirmed (Init=1), the database file
// (with the command that makes it), a kind of database the station does not run on. Nothing when
// all is there.
std::optional<QString> MissingSetup(const base::SettingsStore& store, const StationSettings& settings);

// "ADDRESS:PORT" (an IPv6 address in brackets), as [Station] Listen and --listen take it.
bool ParseListen(const QString& text, QHostAddress* address, quint16* port);

} // namespace station
