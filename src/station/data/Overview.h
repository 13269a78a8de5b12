#pragma once

#include <QByteArray>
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
    QJsonArray systems; // the "systems" of the overview, in the order of their serial numbers
};
OverviewRead readOverview(db::DbConnection& connection);

// The overview document: {"database","databaseError","time","systems"}; a database that could not
// be read shows no systems at all, never values of an earlier reading.
QByteArray overviewDocument(const OverviewRead& read, const QDateTime& time);

// The bytes in gzip form (for a browser that takes it: the overview of a large site is most of a
// megabyte of JSON, and sent to every client every time).
QByteArray gzipped(const QByteArray& bytes);

} // namespace station::data
