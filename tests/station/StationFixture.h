#pragma once

#include "db/DbConnection.h"
#include "station/Roles.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QPair>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>

#include <optional>

// What the station's tests share: a database of either engine with the station's tables, and an
// HTTP client that keeps its cookies.
namespace stationtest {

enum class Engine { Sqlite, PostgreSql };
const char* engineName(Engine engine);

// A fresh database with the shared tables and the station's (SQLite: a file in a temporary folder;
// PostgreSQL: a database on the tests' server, named after `name`).
class TestDatabase {
public:
    // False with *why when it cannot be made; *skip when the engine is not there for the tests.
    bool create(Engine engine, const QString& name, QString* why, bool* skip);
    const db::ConnectionParameters& parameters() const { return parameters_; }
    // As the command line adds one.
    bool addUser(const QString& name, station::Role role, const QString& password);
    // The station's entries of an action in the audit trail, in their order: person and details.
    QList<QPair<QString, QJsonObject>> stationEntries(const QString& action);
    // The rows of a query (empty when it fails: the test then fails on what it expected).
    QList<QVariantList> rows(const QString& statement, const QVariantList& binds = {});
    bool write(const QString& statement, const QVariantList& binds = {});

private:
    QTemporaryDir dir_;
    db::ConnectionParameters parameters_;
    db::DbConnection conn_;
};

// The database parameters for a PostgreSQL database on the tests' server.
db::ConnectionParameters pgParameters(const QString& database);

// The station program, valcorin-web, as built.
QString stationProgram();
// Starts the station program on a settings file, listening on a free loopback port; the port it
// says it listens on, 0 when it did not start or say so within 10 s.
quint16 startStationProgram(QProcess& process, const QString& settings);

struct HttpAnswer {
    int status = 0; // 0: no answer (the connection failed)
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
    QJsonObject json() const;
};

class HttpClient {
public:
    explicit HttpClient(quint16 port, bool tls = false);
    // Trust this certificate (TLS tests).
    void trust(const QSslConfiguration& configuration) { ssl_ = configuration; }

    HttpAnswer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const QList<QPair<QByteArray, QByteArray>>& headers = {});
    HttpAnswer get(const QString& path) { return send("GET", path); }
    // With the CSRF token of the last log-in.
    HttpAnswer post(const QString& path, const QJsonObject& body = {});
    HttpAnswer remove(const QString& path);
    // Logs in and keeps the CSRF token.
    HttpAnswer login(const QString& user, const QString& password);
    // A GET whose answer goes on (the live stream): what comes is appended to *into as it comes.
    // The caller aborts and deletes the reply.
    QNetworkReply* stream(const QString& path, QByteArray* into);

    QByteArray csrf;
    QByteArray cookie(const QByteArray& name) const;

private:
    QUrl base_;
    QNetworkAccessManager manager_;
    std::optional<QSslConfiguration> ssl_;
};

} // namespace stationtest
