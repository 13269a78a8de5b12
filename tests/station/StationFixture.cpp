/*
 * Test support for the station's tests: starting the station program and reading the port it
 * announces, opening a SQLite or PostgreSQL test database, and a blocking HTTP client.
 * TestDatabase::create must succeed before addUser, stationEntries, rows or write, which all go
 * through the one connection it opens. HttpClient keeps cookies in its own jar and keeps the CSRF
 * token from login, which post and remove send as X-CSRF-Token. send runs a local event loop, so
 * each call returns a finished answer or gives up after 30 s.
 */
#include "StationFixture.h"

#include "station/accounts/Accounts.h"
#include "support/TestEnv.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

namespace stationtest {

// Any engine other than Sqlite is named PostgreSQL.
const char* engineName(Engine engine) {
    return engine == Engine::Sqlite ? "SQLite" : "PostgreSQL";
}

QString stationProgram() {
    return testenv::binaryPath(QStringLiteral("src/station/valcorin-web"));
}

quint16 startStationProgram(QProcess& process, const QString& settings) {
    // Separate channels keep standard output out of the standard error read below.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(stationProgram(), {QStringLiteral("--settings"), settings, QStringLiteral("--listen"),
                                     QStringLiteral("127.0.0.1:0")});
    if (!process.waitForStarted(10000))
        return 0;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1 (\\d+)"));
    QByteArray log;
    QDeadlineTimer deadline(10000);
    // The log is gathered and matched again after each read, because the announcement can arrive
    // split across reads. The loop also stops when the process stops, so an early exit returns 0
    // without waiting out the deadline.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(int(deadline.remainingTime()));
        log += process.readAllStandardError();
        if (const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log)); match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    return 0;
}

// Host and port are filled in only when the tests have a PostgreSQL server; otherwise they keep
// the ConnectionParameters defaults.
db::ConnectionParameters pgParameters(const QString& database) {
    db::ConnectionParameters p;
    p.kind = db::DbKind::PostgreSql;
    p.dataSource = database;
    if (const std::optional<testenv::PgServer> server = testenv::pgServer()) {
        p.serverIp = server->host;
        p.serverPort = QString::number(server->port);
    }
    return p;
}

// *skip is cleared first so callers can read it after any failure. It turns true only when there
// is no PostgreSQL server and one is not required. The SQLite file lives in dir_ and is removed
// with it.
bool TestDatabase::create(Engine engine, const QString& name, QString* why, bool* skip) {
    *skip = false;
    if (engine == Engine::Sqlite) {
        parameters_.kind = db::DbKind::File;
        parameters_.file = dir_.filePath(name + QStringLiteral(".db"));
        if (!testenv::createSqliteDatabase(parameters_.file, why))
            return false;
    } else {
        const std::optional<testenv::PgServer> server = testenv::pgServer();
        if (!server) {
            *skip = !testenv::pgRequired();
            *why = QStringLiteral("no PostgreSQL server for the tests");
            return false;
        }
        if (!testenv::createPgDatabase(*server, name, why))
            return false;
        parameters_ = pgParameters(name);
    }
    // Both engines end by opening conn_ with parameters_, and a failure's description becomes
    // *why.
    if (!conn_.open(parameters_)) {
        *why = conn_.lastError().description;
        return false;
    }
    return true;
}

// True only when AddStationUser reports Added. The action is recorded as done by a local
// command-line actor.
bool TestDatabase::addUser(const QString& name, station::Role role, const QString& password) {
    return station::AddStationUser(conn_, name, role, password,
                                   audit::LocalActor(audit::program::CommandLine)) == station::AddUser::Added;
}

// Only rows whose program is the station are kept, in AT_Seq order. Details text that is not a
// JSON object becomes an empty object.
QList<QPair<QString, QJsonObject>> TestDatabase::stationEntries(const QString& action) {
    QList<QPair<QString, QJsonObject>> entries;
    for (const QVariantList& row :
         rows(QStringLiteral("SELECT AT_Person, AT_Details FROM Audit_Trail WHERE AT_Action = ? AND "
                             "AT_Program = ? ORDER BY AT_Seq"),
              {action, audit::program::Station}))
        entries.append({row[0].toString(), QJsonDocument::fromJson(row[1].toString().toUtf8()).object()});
    return entries;
}

// A failure is only logged, and the caller gets an empty list.
QList<QVariantList> TestDatabase::rows(const QString& statement, const QVariantList& binds) {
    QStringList columns;
    QList<QVariantList> result;
    if (!conn_.read(statement, binds, &columns, &result))
        qWarning() << "query failed:" << statement << conn_.lastError().description;
    return result;
}

bool TestDatabase::write(const QString& statement, const QVariantList& binds) {
    return conn_.write(statement, binds);
}

// Names are compared without regard to case. The first match wins, and a missing header gives an
// empty array.
QByteArray HttpAnswer::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonObject HttpAnswer::json() const {
    return QJsonDocument::fromJson(body).object();
}

HttpClient::HttpClient(quint16 port, bool tls)
    : base_(QStringLiteral("%1://127.0.0.1:%2")
                .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                .arg(port)) {
    manager_.setCookieJar(new QNetworkCookieJar(&manager_));
}

HttpAnswer HttpClient::send(const QByteArray& method, const QString& path, const QByteArray& body,
                            const QList<QPair<QByteArray, QByteArray>>& headers) {
    QNetworkRequest request(base_.resolved(QUrl(path)));
    // Turning HTTP/2 off keeps requests on HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (ssl_)
        request.setSslConfiguration(*ssl_);
    // A HEAD sent as a custom verb would wait for the body its Content-Length announces.
    QNetworkReply* reply =
        method == "HEAD" ? manager_.head(request) : manager_.sendCustomRequest(request, method, body);
    // The loop quits on finished or after 30 s. isFinished is checked first because a reply that
    // finished before the connect would never wake the loop. On a timeout the partial data is read
    // and then the reply is aborted, and status stays 0 when no answer came.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
    return answer;
}

HttpAnswer HttpClient::post(const QString& path, const QJsonObject& body) {
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), {{"X-CSRF-Token", csrf}});
}

HttpAnswer HttpClient::remove(const QString& path) {
    return send("DELETE", path, {}, {{"X-CSRF-Token", csrf}});
}

// The token is kept only on status 200, so a failed login leaves the previous token in place.
HttpAnswer HttpClient::login(const QString& user, const QString& password) {
    HttpAnswer answer = send(
        "POST", QStringLiteral("/api/login"),
        QJsonDocument(QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}})
            .toJson(QJsonDocument::Compact));
    if (answer.status == 200)
        csrf = answer.json().value(QStringLiteral("csrf")).toString().toLatin1();
    return answer;
}

// No event loop runs here: data arrives only while the caller runs one. The lambda appends each
// chunk to *into, which must outlive the reply.
QNetworkReply* HttpClient::stream(const QString& path, QByteArray* into) {
    QNetworkRequest request(base_.resolved(QUrl(path)));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = manager_.get(request);
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, into] { *into += reply->readAll(); });
    return reply;
}

// Only cookies the jar holds for base_ are searched, and an empty array means none has that name.
QByteArray HttpClient::cookie(const QByteArray& name) const {
    for (const QNetworkCookie& c : manager_.cookieJar()->cookiesForUrl(base_)) {
        if (c.name() == name)
            return c.value();
    }
    return {};
}

} // namespace stationtest
