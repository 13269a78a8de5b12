#pragma once

#include "db/SensorTypes.h"
#include "station/data/History.h"

#include <QByteArray>
#include <QList>
#include <QVariantList>

#include <functional>
#include <vector>

namespace db {
class DbConnection;
}

// The CSV of a period's records for spreadsheets as Greek sites set them up: UTF-8 with a byte-order
// mark (without it a spreadsheet reads the Greek as Latin letters), ";" between fields, decimal
// commas, the time as "DD/MM/YYYY HH:MM:SS", a header of the sensors' names and units, and one line
// per time with each sensor in a column of its own — what an inspector charts.
namespace station::data {

// The byte-order mark and the header line, from the sensors as sensorRows gives them.
QByteArray spreadsheetHeader(const QList<QVariantList>& sensors);

// The lines of one stretch of time: each column's records in time order are merged by time, one
// line per time; a sensor with two records at one time takes a second line. A contact's value is
// its state in words.
class SpreadsheetLines {
public:
    explicit SpreadsheetLines(std::vector<db::SensorType> columns);
    void add(size_t column, qint64 time, double value);
    // The lines of what was added since the last call, in time order.
    QByteArray take();

private:
    struct Cell {
        qint64 time;
        double value;
    };
    std::vector<db::SensorType> types_;
    std::vector<std::vector<Cell>> cells_;
};

// Writes the lines of the period, reading it a day at a time (what is held stays bounded whatever the
// period's length), handing over chunks of about chunkBytes; stops when chunk returns false. False when
// the database failed.
bool writeSpreadsheetRows(db::DbConnection& connection, const HistoryAsk& ask,
                          const QList<QVariantList>& sensors, qsizetype chunkBytes,
                          const std::function<bool(QByteArray&&)>& chunk);

} // namespace station::data
