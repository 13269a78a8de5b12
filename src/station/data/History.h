#pragma once

#include "base/HistoryReduction.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QUrlQuery;

namespace db {
class DbConnection;
}

namespace station::data {

using base::HistoryReducer;
using base::Series;

// A period of one system's sensors, as GET /api/history and /api/history.csv ask for it.
struct HistoryAsk {
    QString serial;
    QList<int> sensors;
    QDateTime from;
    QDateTime to;
    int width = 0;            // pixels of the plot (history only)
    bool spreadsheet = false; // the CSV for spreadsheets (format=spreadsheet), else the machine CSV
};

// Why an answer cannot be given: the status code and, for the log, what was wrong.
struct Refusal {
    int status = 400;
    QString reason;
};

// Nothing when a system of that serial number is registered (in use or removed: its history stays);
// else the refusal: 404, or 503 when the database failed.
std::optional<Refusal> unknownSystem(db::DbConnection& connection, const QString& serial);

// Reads serial, sensors ("1,2"), from, to, for the CSV its format ("machine", the default, or
// "spreadsheet") and, for a plot, width (100..4000). Refused: a missing or
// malformed parameter, a period that is reversed or empty or longer than maxDays.
std::variant<HistoryAsk, Refusal> readHistoryAsk(const QUrlQuery& query, int maxDays, bool plot);

// The plot (GET /api/history) is read in parts that connections of their own read at once (a year
// of minutes is half a million rows: the database and our reduction share them out over the
// cores), beside the check of the system and its sensors; then joined in the order of the parts.

// The system's sensors asked for, as Sensors_Info holds them (number, name, minimum and maximum
// limits, whether each is used, database sensor type); 404 for an
// unknown system or sensor, 503 when the database cannot be read.
std::variant<QList<QVariantList>, Refusal> sensorRows(db::DbConnection& connection, const HistoryAsk& ask);

struct HistoryPart {
    QDateTime from, to;
    bool withEnd = false; // the last part: its end time is in it
};
// The period cut into that many parts of about equal length (fewer when it has fewer seconds).
QList<HistoryPart> splitHistory(const HistoryAsk& ask, int parts);

// Each sensor's rows of the part, reduced for the plot of the whole period (at most two points per
// pixel); 503 when the database cannot be read.
std::variant<std::vector<HistoryReducer>, Refusal>
readHistoryPart(db::DbConnection& connection, const HistoryAsk& ask, const HistoryPart& part);

// One sensor's records of the part in time order, as (wall-clock seconds, value); rows without a
// time or a value are left out. False when the database failed.
bool readSensorRecords(db::DbConnection& connection, const QString& serial, int sensor,
                       const HistoryPart& part, const std::function<void(qint64, double)>& record);

// The plot's document: sensors as sensorRows gives them, reducers joined over all the parts
// (finished here).
QJsonObject historyDocument(const HistoryAsk& ask, const QList<QVariantList>& sensors,
                            std::vector<HistoryReducer>& reducers);

// The CSV header line.
inline constexpr const char CsvHeader[] = "serial,sensor,time,value,sensortype,number\r\n";

// Writes the Records rows of the period as CSV lines (by sensor, time and running number; the values
// as the database holds them), handing over chunks of about chunkBytes; stops when chunk returns
// false. False when the database failed.
bool writeCsvRows(db::DbConnection& connection, const HistoryAsk& ask, qsizetype chunkBytes,
                  const std::function<bool(QByteArray&&)>& chunk);

} // namespace station::data
