#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QString>

namespace db {
class DbConnection;
}

namespace station::data {

// One reading of the systems in use, their sensors and power channels in use, with the live rows
// and the count of active faults.
struct OverviewRead {
    bool ok = false;
    QString error;      // the engine's text when the database could not be read
    QJsonArray systems; // the "systems" of the overview, by system number, then name
};
OverviewRead readOverview(db::DbConnection& connection);

// Marks each system's live values current or not: they are when the system is on line and the
// server serves the database (not silent); otherwise "stale" with "since", the last time this
// station saw them current (seenAt, kept from reading to reading), or, when it never did, the
// logger's clock at the server's last reading. Only a change of state changes a system's fields,
// so the overview changes no more often than the site does.
void markFreshness(QJsonArray& systems, bool serverSilent, const QDateTime& now,
                   QHash<QString, QDateTime>& seenAt);

// The overview document: {"database","databaseError","time","systems"}; a database that could not
// be read shows no systems at all, never values of an earlier reading.
QByteArray overviewDocument(const OverviewRead& read, const QDateTime& time);

// The bytes in gzip form (for a browser that takes it: the overview of a large site is most of a
// megabyte of JSON, and sent to every client every time).
QByteArray gzipped(const QByteArray& bytes);

} // namespace station::data
