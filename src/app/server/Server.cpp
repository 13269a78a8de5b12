#include "app/server/Server.h"

#include "app/AppInfo.h"
#include "app/Texts.h"
#include "app/server/GeneralSettings.h"
#include "db/NewDatabase.h"
#include "devlink/DeviceLink.h"
#include "scan/Claims.h"
#include "scan/ScanEngine.h"
#include "ui/WindowSystem.h"

#include <QFileInfo>

namespace app {

Server::Server(const QString& settingsFile)
    : settings(settingsFile) {}

Server::~Server() = default;

std::optional<Refusal> Server::refusalWithoutWindow() {
    if (!instance.acquire())
        return Refusal{text::AlreadyRunning1 + Title + text::AlreadyRunning2};
    return missingSetup();
}

std::optional<Refusal> Server::missingSetup() const {
    const auto missing = [](const QString& text) { return Refusal{text, true}; };
    const QString settingsFile = QFileInfo(settings.filePath()).absoluteFilePath();
    if (!QFileInfo::exists(settingsFile))
        return missing(text::SettingsFileMissing + settingsFile);
    if (settings.ReadSetting(QLatin1String(key::AppSettings), QLatin1String(key::Init),
                             QStringLiteral("0")) != QLatin1String("1"))
        return missing(text::CannotStart1 + Title + text::CannotStart2);
    // The server never makes a database file of its own: the site makes it, and is told how.
    const db::ConnectionParameters parameters = databaseParameters(false);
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
    lock_.emplace(CollectorFrom(settings));
    database.setOnOpen([this](db::DbConnection& db, db::DbError* error) { return lock_->take(db, error); });
}

bool Server::openDatabase(bool scans) {
    return database.open(databaseParameters(scans));
}

void Server::closeDatabase() {
    if (lock_)
        lock_->release(database);
    database.close();
}

devlink::DeviceLink& Server::makeLink(ui::WindowSystem& windows) {
    link_ = std::make_unique<devlink::DeviceLink>(PortPathsFrom(settings));
    link_->setUnknownCommandHandler([&windows](quint8) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::UnknownCommand);
    });
    return *link_;
}

scan::ScanEngine& Server::makeScan(scan::ScanHost& host) {
    scan_ = std::make_unique<scan::ScanEngine>(database, *link_, host, clock);
    scan_->setCollector(CollectorFrom(settings));
    return *scan_;
}

bool ResetLiveState(db::DbConnection& database, const SettingsStore& settings, db::DbError* error) {
    return scan::ResetLiveState(database, CollectorFrom(settings).has_value(), error);
}

std::optional<QString> FileToCareFor(const db::ConnectionParameters& parameters) {
    if (parameters.kind != db::DbKind::File || FileHeldByAnotherServer(parameters.file))
        return std::nullopt;
    return parameters.file;
}

bool MakeDatabaseFile(ui::WindowSystem& windows, const QString& path) {
    QString why;
    if (!db::CreateDatabaseFile(path, &why)) {
        windows.message(ui::Icon::Error, ui::Buttons::Ok, Title, text::DatabaseNotCreated + why);
        return false;
    }
    windows.message(ui::Icon::Information, ui::Buttons::Ok, Title, text::DatabaseCreated + path);
    return true;
}

} // namespace app
