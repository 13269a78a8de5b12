/*
 * Validates history requests and reads one system's sensor records, either for a plot or for a CSV
 * download. readHistoryAsk parses the query into a HistoryAsk, and sensorRows checks the system
 * and fetches the chosen sensors' limits and types. For a plot, splitHistory cuts the period so
 * that readHistoryPart can reduce each part separately, and historyDocument joins the finished
 * reducers into JSON. writeCsvRows instead streams the raw rows sensor by sensor in chunks. The
 * order of ask.sensors is kept throughout, so rows, reducers and series line up by index.
 */
#include "station/data/History.h"

#include "db/DbConnection.h"
#include "db/RowStream.h"
#include "db/SensorTypes.h"
#include "station/data/QueryText.h"
#include "station/data/WallTime.h"

#include <QJsonArray>
#include <QUrlQuery>

#include <charconv>
#include <optional>

namespace station::data {

namespace {

// A sensor's records from a time up to another, with it (the period's end) or without it (the end
// of a part that the next part begins with).
QString recordsOfSensor(bool withEnd) {
    // Placeholders bind as serial, sensor number, start and end. Every part but the last uses "<",
    // so a record lying exactly on a boundary between two parts is read once, by the later part.
    return QStringLiteral("FROM Records WHERE Rec_SyI_Serialnumber=? AND Rec_SeI_Sensornumber=? AND "
                          "Rec_Datetime>=? AND Rec_Datetime") +
           (withEnd ? QStringLiteral("<=") : QStringLiteral("<")) + QStringLiteral("? ORDER BY Rec_Datetime");
}

// Accepts a comma list such as "3, 1", giving [3,1] in that order. "1,1", "0", "21", "a" and an
// empty text (which splits into one empty part) all give nothing.
std::optional<QList<int>> sensorList(const QString& text) {
    QList<int> sensors;
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1 || n > 20 || sensors.contains(n))
            return std::nullopt;
        sensors.append(n);
    }
    if (sensors.isEmpty() || sensors.size() > 20)
        return std::nullopt;
    return sensors;
}

// The number must fill the whole text: "12.5" gives 12.5, while "12.5 " and "" give nothing.
std::optional<double> real(std::string_view text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return v;
}

// 503 tells the client that the database, not its request, was at fault; the connection's error
// description becomes the reason for the log.
Refusal databaseFailed(db::DbConnection& c) {
    return {503, c.lastError().description};
}

} // namespace

// Checks run in order and return on the first failure, whose reason names the parameter at fault.
std::variant<HistoryAsk, Refusal> readHistoryAsk(const QUrlQuery& query, int maxDays, bool plot) {
    HistoryAsk ask;
    ask.serial = queryText(query, QStringLiteral("serial"));
    if (ask.serial.isEmpty())
        return Refusal{400, QStringLiteral("serial")};
    const auto sensors = sensorList(queryText(query, QStringLiteral("sensors")));
    if (!sensors)
        return Refusal{400, QStringLiteral("sensors")};
    ask.sensors = *sensors;
    const auto from = parseWallTime(queryText(query, QStringLiteral("from")));
    if (!from)
        return Refusal{400, QStringLiteral("from")};
    const auto to = parseWallTime(queryText(query, QStringLiteral("to")));
    // A reversed or zero-length period is blamed on "to".
    if (!to || *to <= *from)
        return Refusal{400, QStringLiteral("to")};
    // The limit is counted in 64-bit seconds: maxDays 366 allows up to 31,622,400 seconds, and the
    // product cannot overflow an int.
    if (from->secsTo(*to) > qint64(maxDays) * 86400)
        return Refusal{400, QStringLiteral("period longer than %1 days").arg(maxDays)};
    ask.from = *from;
    ask.to = *to;
    // An absent or empty format means the machine CSV; any value other than the two named ones is
    // refused.
    const QString format = query.queryItemValue(QStringLiteral("format"));
    if (format == u"spreadsheet")
        ask.spreadsheet = true;
    else if (!format.isEmpty() && format != u"machine")
        return Refusal{400, QStringLiteral("format")};
    // Only a plot needs a width; CSV requests leave it at 0.
    if (plot) {
        bool ok = false;
        ask.width = query.queryItemValue(QStringLiteral("width")).toInt(&ok);
        if (!ok || ask.width < 100 || ask.width > 4000)
            return Refusal{400, QStringLiteral("width")};
    }
    return ask;
}

std::optional<Refusal> unknownSystem(db::DbConnection& c, const QString& serial) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!c.read(QStringLiteral("SELECT SyI_Serialnumber FROM Systems_Info WHERE SyI_Serialnumber=?"),
                {serial}, &columns, &rows))
        return databaseFailed(c);
    // The query has no SyI_Used condition, so any registered serial passes.
    if (rows.isEmpty())
        return Refusal{404, QStringLiteral("system %1").arg(serial)};
    return std::nullopt;
}

// The system check comes first, so an unknown serial gets a 404 before the sensors are read.
std::variant<QList<QVariantList>, Refusal> sensorRows(db::DbConnection& c, const HistoryAsk& ask) {
    QStringList columns;
    QList<QVariantList> sensors;
    if (const std::optional<Refusal> unknown = unknownSystem(c, ask.serial))
        return *unknown;
    if (!c.read(QStringLiteral("SELECT SeI_Sensornumber, SeI_Sensorname, SeI_Minlimit, SeI_Maxlimit, "
                               "SeI_Minlimitused, SeI_Maxlimitused, SeI_Sensortype FROM Sensors_Info "
                               "WHERE SeI_SyI_Serialnumber=?"),
                {ask.serial}, &columns, &sensors))
        return databaseFailed(c);
    QList<QVariantList> chosen;
    // Rows are picked in the order of ask.sensors, not the database's, so index i here matches
    // reducer i later. The first number without a row ends the call with 404.
    for (int n : ask.sensors) {
        const auto row = std::find_if(sensors.cbegin(), sensors.cend(),
                                      [n](const QVariantList& r) { return r[0].toInt() == n; });
        if (row == sensors.cend())
            return Refusal{404, QStringLiteral("sensor %1").arg(n)};
        chosen.append(*row);
    }
    return chosen;
}

// Boundaries fall at from + seconds*i/parts, rounded down. For 10 seconds in 4 parts they lie at
// 0, 2, 5 and 7 seconds, and the last part ends exactly at ask.to with withEnd set. parts is held
// between 1 and the period's seconds, so that every part spans at least one second.
QList<HistoryPart> splitHistory(const HistoryAsk& ask, int parts) {
    QList<HistoryPart> out;
    const qint64 seconds = ask.from.secsTo(ask.to);
    parts = int(std::clamp<qint64>(parts, 1, std::max<qint64>(1, seconds)));
    for (int i = 0; i < parts; ++i)
        out.append({ask.from.addSecs(seconds * i / parts),
                    i + 1 == parts ? ask.to : ask.from.addSecs(seconds * (i + 1) / parts), i + 1 == parts});
    return out;
}

// Every reducer spans the whole period, not just this part, so the reducers of different parts
// share one grid and can be joined. On a database failure, the reducers built so far are dropped.
std::variant<std::vector<HistoryReducer>, Refusal> readHistoryPart(db::DbConnection& c, const HistoryAsk& ask,
                                                                   const HistoryPart& part) {
    std::vector<HistoryReducer> reducers;
    for (int sensor : ask.sensors) {
        HistoryReducer& reducer =
            reducers.emplace_back(wallSeconds(ask.from), wallSeconds(ask.to), ask.width);
        if (!readSensorRecords(c, ask.serial, sensor, part,
                               [&reducer](qint64 t, double v) { reducer.add(t, v); }))
            return databaseFailed(c);
    }
    return reducers;
}

bool readSensorRecords(db::DbConnection& c, const QString& serial, int sensor, const HistoryPart& part,
                       const std::function<void(qint64, double)>& record) {
    return db::StreamRows(c,
                          QStringLiteral("SELECT Rec_Datetime, Rec_Value ") + recordsOfSensor(part.withEnd),
                          {serial, sensor, part.from, part.to}, [&](db::TextRow row) {
                              // A row is kept only when both its time and its value parse. The
                              // callback always returns true, so a bad row never stops the stream.
                              const auto t = wallSeconds(row[0]);
                              // A field without data is not parsed and counts as a missing value.
                              const auto v = row[1].data() ? real(row[1]) : std::nullopt;
                              if (t && v)
                                  record(*t, *v);
                              return true;
                          });
}

// Series are paired with sensors by position and stop at the shorter list. Column 6 is
// SeI_Sensortype as sensorRows selects it. The document is marked reduced when any one series was.
QJsonObject historyDocument(const HistoryAsk& ask, const QList<QVariantList>& sensors,
                            std::vector<HistoryReducer>& reducers) {
    QJsonArray series;
    bool reduced = false;
    for (qsizetype i = 0; i < sensors.size() && size_t(i) < reducers.size(); ++i) {
        const QVariantList& sensor = sensors[i];
        const Series s = reducers[size_t(i)].finish();
        const db::SensorType type = db::sensorTypeOf(sensor[6]);
        reduced = reduced || s.reduced;
        QJsonArray t, v;
        for (qint64 x : s.t)
            t.append(x);
        for (double x : s.v)
            v.append(x);
        series.append(QJsonObject{
            {QStringLiteral("sensor"), sensor[0].toInt()},
            {QStringLiteral("name"), sensor[1].toString()},
            {QStringLiteral("min"), jsonReal(sensor[2])},
            {QStringLiteral("max"), jsonReal(sensor[3])},
            {QStringLiteral("minUsed"), sensor[4].toInt() == 1},
            {QStringLiteral("maxUsed"), sensor[5].toInt() == 1},
            {QStringLiteral("kind"), db::sensorKindKey(type.kind)},
            {QStringLiteral("unit"), type.unit},
            {QStringLiteral("t"), t},
            {QStringLiteral("v"), v},
        });
    }
    return QJsonObject{{QStringLiteral("serial"), ask.serial},
                       {QStringLiteral("from"), jsonTime(ask.from)},
                       {QStringLiteral("to"), jsonTime(ask.to)},
                       {QStringLiteral("reduced"), reduced},
                       {QStringLiteral("series"), series}};
}

namespace {

// A CSV field: quoted when it holds a separator, a quote or a line break.
void appendField(QByteArray& out, std::string_view field) {
    // Fields without separators, quotes or line breaks go out unchanged; a"b becomes "a""b", with
    // its quote doubled.
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field.data(), qsizetype(field.size()));
        return;
    }
    out += '"';
    for (char ch : field) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
}

} // namespace

// Rows are ordered by time and then by Rec_SensRecSN: that column is appended here to the ORDER BY
// with which recordsOfSensor ends. The header line is not written here.
bool writeCsvRows(db::DbConnection& c, const HistoryAsk& ask, qsizetype chunkBytes,
                  const std::function<bool(QByteArray&&)>& chunk) {
    QByteArray out;
    // The extra room takes the line that pushes the buffer past chunkBytes without a reallocation.
    out.reserve(chunkBytes + 256);
    bool going = true;
    for (int sensor : ask.sensors) {
        const bool ok = db::StreamRows(
            c,
            QStringLiteral("SELECT Rec_SyI_Serialnumber, Rec_SeI_Sensornumber, Rec_Datetime, Rec_Value, "
                           "Rec_Sensortype, Rec_SensRecSN ") +
                recordsOfSensor(true) + QStringLiteral(", Rec_SensRecSN"),
            {ask.serial, sensor, ask.from, ask.to}, [&](db::TextRow row) {
                for (size_t i = 0; i < row.size(); ++i) {
                    if (i > 0)
                        out += ',';
                    appendField(out, row[i]);
                }
                out += "\r\n";
                // A chunk is handed over as soon as the buffer reaches chunkBytes, so chunks end
                // on line boundaries and may run one line past the size.
                if (out.size() >= chunkBytes) {
                    going = chunk(std::move(out));
                    out = QByteArray();
                    out.reserve(chunkBytes + 256);
                }
                // Returning the receiver's answer ends this sensor's stream when it wants no more.
                return going;
            });
        if (!ok)
            return false;
        // A stop asked for by the receiver is not a database failure, so the remaining sensors are
        // skipped and true is returned.
        if (!going)
            return true;
    }
    // The last partial chunk is handed over; its answer no longer matters because nothing follows.
    if (!out.isEmpty())
        chunk(std::move(out));
    return true;
}

} // namespace station::data
