/*
 * Assembles one server from its settings file. The pieces are the settings store, the
 * single-instance lock, the database connection with its lock, the device link and the scan
 * engine. Free helpers serve the front ends around a run: resetting live state, choosing the file
 * to back up, the start and stop audit entries, and making a database file. refusalWithoutWindow
 * checks the setup before it takes the instance lock. lockDatabase installs an open hook, so every
 * later open of the connection takes the database lock. makeScan builds on the link that makeLink
 * made.
 */
#include "app/server/Server.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/GeneralSettings.h"
#include "audit/AuditLog.h"
#include "base/SystemErrors.h"
#include "db/NewDatabase.h"
#include "devlink/DeviceLink.h"
#include "scan/Claims.h"
#include "scan/ScanEngine.h"
#include "ui/WindowSystem.h"

#include <QFile>
#include <QFileInfo>

namespace app {

namespace {

// The name is empty when the settings name no collector or the database is not PostgreSQL,
// following CollectorFrom's rules.
QString collectorName(const SettingsStore& settings) {
    const std::optional<scan::Collector> collector = CollectorFrom(settings);
    return collector ? collector->name : QString();
}

bool recordRun(audit::Trail& trail, db::DbConnection& database, const QString& action,
               const QString& command) {
    // Every entry carries the version; the command is added only when one is given, so a window or
    // service run records the version alone.
    QJsonObject details{{QStringLiteral("version"), VersionNumber()}};
    if (!command.isEmpty())
        details.insert(QStringLiteral("command"), command);
    // On failure the connection's last error goes to the log; the caller only gets false.
    if (trail.record(database, {action, {}, std::nullopt, details}))
        return true;
    qCWarning(lcAudit).noquote() << "the" << action
                                 << "entry could not be written:" << database.lastError().description;
    return false;
}

} // namespace

// Members are built in declaration order, so settings exists before instance and trail read from
// it.
Server::Server(const QString& settingsFile, const QString& program)
    : settings(settingsFile)
    , instance(settings.filePath())
    , trail(audit::LocalActor(program, collectorName(settings))) {}

Server::~Server() = default;

std::optional<Refusal> Server::refusalWithoutWindow() {
    // Setup is checked first, so a missing setup is reported even while another server runs, and a
    // refused start never takes the instance lock.
    if (std::optional<Refusal> missing = missingSetup())
        return missing;
    if (!instance.acquire())
        return Refusal{alreadyRunningText()};
    return std::nullopt;
}

QString Server::alreadyRunningText() const {
    // A holder of 0 means not known and is shown as "?".
    const qint64 holder = instance.holder();
    return text::AlreadyRunning1 + Title + text::AlreadyRunning2 +
           text::AlreadyRunningProcess.arg(instance.settingsFile(),
                                           holder > 0 ? QString::number(holder) : QStringLiteral("?")) +
           text::AlreadyRunning3;
}

std::optional<Refusal> Server::missingSetup() const {
    const auto missing = [](const QString& text) { return Refusal{text, true}; };
    const QFileInfo info(QFileInfo(settings.filePath()).absoluteFilePath());
    const QString settingsFile = info.filePath();
    if (!info.exists())
        return missing(text::SettingsFileMissing + settingsFile);
    if (info.isDir())
        return missing(text::SettingsIsFolder1 + settingsFile + text::SettingsIsFolder2);
    // The probe opens the file only to get the system's reason when it cannot be read; it closes
    // at the end of the if.
    if (QFile probe(settingsFile); !probe.open(QIODevice::ReadOnly))
        return missing(text::SettingsUnreadable1 + settingsFile + text::SettingsUnreadable2 +
                       base::SystemErrorText(probe.errorString()));
    // Init must read exactly "1"; a missing key reads as "0" and refuses the start.
    if (settings.ReadSetting(QLatin1String(key::AppSettings), QLatin1String(key::Init),
                             QStringLiteral("0")) != QLatin1String("1"))
        return missing(text::CannotStart1 + Title + text::CannotStart2 + QLatin1String(ui::CrLf) +
                       text::InitMissing1 + settingsFile + text::InitMissing2);
    // The server never makes a database file of its own: the site makes it, and is told how.
    const db::ConnectionParameters parameters = databaseParameters(false);
    // A database server is not checked here; its failures show at the open.
    if (parameters.kind != db::DbKind::File)
        return std::nullopt;
    if (parameters.file.isEmpty())
        return missing(text::DatabaseFileNotSet + settingsFile);
    const QString file = QFileInfo(parameters.file).absoluteFilePath();
    if (!QFileInfo::exists(file))
        return missing(text::DatabaseFileMissing + file + QLatin1String(ui::CrLf) + text::DatabaseFileHint +
                       QStringLiteral("valcorin-server --init-database ") + file);
    return std::nullopt;
}

db::ConnectionParameters Server::databaseParameters(bool scans) const {
    return ConnectionParametersFrom(settings, scans);
}

void Server::lockDatabase() {
    // The collector is read now. A later change of the settings reaches the lock only through
    // another lockDatabase, which replaces the lock.
    lock_.emplace(CollectorFrom(settings));
    // The hook reaches lock_ through this at each open, including reopen after a pause, so each
    // open takes the lock again.
    database.setOnOpen([this](db::DbConnection& db, db::DbError* error) { return lock_->take(db, error); });
}

bool Server::openDatabase(bool scans) {
    return database.open(databaseParameters(scans));
}

void Server::closeDatabase() {
    // The release happens only when lockDatabase has run; otherwise the connection is just closed.
    if (lock_)
        lock_->release(database);
    database.close();
}

devlink::DeviceLink& Server::makeLink(ui::WindowSystem& windows) {
    link_ = std::make_unique<devlink::DeviceLink>(PortPathsFrom(settings));
    // windows is held by reference, so it must outlive the link. The unknown command byte is not
    // shown.
    link_->setUnknownCommandHandler([&windows](quint8) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::UnknownCommand);
    });
    return *link_;
}

scan::ScanEngine& Server::makeScan(scan::ScanHost& host) {
    // link_ is dereferenced here, so makeLink must have run first.
    scan_ = std::make_unique<scan::ScanEngine>(database, *link_, host, clock);
    scan_->setCollector(CollectorFrom(settings));
    scan_->setLaneLimit(ScanLanesFrom(settings));
    scan_->setTrail(&trail);
    return *scan_;
}

bool ResetLiveState(db::DbConnection& database, const SettingsStore& settings, db::DbError* error) {
    // Whether a collector is named decides whether the reset covers this collector's share or the
    // whole database.
    return scan::ResetLiveState(database, CollectorFrom(settings).has_value(), error);
}

std::optional<QString> FileToCareFor(const db::ConnectionParameters& parameters) {
    // Nothing is returned for a database server or for a file that another server holds: its
    // backup and compaction are not this server's to make.
    if (parameters.kind != db::DbKind::File || FileHeldByAnotherServer(parameters.file))
        return std::nullopt;
    return parameters.file;
}

bool RecordStart(audit::Trail& trail, db::DbConnection& database, const QString& command) {
    return recordRun(trail, database, audit::action::Start, command);
}

bool RecordStop(audit::Trail& trail, db::DbConnection& database, const QString& command) {
    return recordRun(trail, database, audit::action::Stop, command);
}

bool MakeDatabaseFile(ui::WindowSystem& windows, const QString& path) {
    QString why;
    // On failure, why carries the reason, which is appended to the operator's message.
    if (!db::CreateDatabaseFile(path, &why)) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::DatabaseNotCreated + why);
        return false;
    }
    windows.message(ui::Icon::Information, ui::Buttons::Ok, Title, text::DatabaseCreated + path);
    return true;
}

} // namespace app
