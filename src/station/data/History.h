#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <variant>

class QUrlQuery;

namespace db {
class DbConnection;
}

namespace station::data {

// A period of one system's sensors, as GET /api/history and /api/history.csv ask for it.
struct HistoryAsk {
    QString serial;
    QList<int> sensors;
    QDateTime from;
    QDateTime to;
    int width = 0; // pixels of the plot (history only)
};

// Why an answer cannot be given: the status code and, for the log, what was wrong.
struct Refusal {
    int status = 400;
    QString reason;
};

// Reads serial, sensors ("1,2"), from, to and, for a plot, width (100..4000). Refused: a missing or
// malformed parameter, a period that is reversed or empty or longer than maxDays.
std::variant<HistoryAsk, Refusal> readHistoryAsk(const QUrlQuery& query, int maxDays, bool plot);

// The plot's series, reduced to at most two points per pixel; 404 for an unknown system or sensor,
// 503 when the database cannot be read.
std::variant<QJsonObject, Refusal> readHistory(db::DbConnection& connection, const HistoryAsk& ask);

// The CSV header line.
inline constexpr const char CsvHeader[] = "serial,sensor,time,value,sensortype,number\r\n";

// Checks the system and sensors as readHistory does.
std::optional<Refusal> checkSensors(db::DbConnection& connection, const HistoryAsk& ask);

// Writes the Records rows of the period as CSV lines (by sensor, time and running number; the values
// as the database holds them), handing over chunks of about chunkBytes; stops when chunk returns
// false. False when the database failed.
bool writeCsvRows(db::DbConnection& connection, const HistoryAsk& ask, qsizetype chunkBytes,
                  const std::function<bool(QByteArray&&)>& chunk);

} // namespace station::data
