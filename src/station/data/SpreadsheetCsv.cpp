/*
 * Builds the spreadsheet CSV in two parts: spreadsheetHeader writes the first line, and
 * writeSpreadsheetRows reads each sensor's records one day-long HistoryPart at a time into a
 * SpreadsheetLines. Its take merges the columns by time into lines, and the lines gather until
 * they are handed on in chunks. Fields are quoted only when they must be. Times are wall seconds
 * formatted as if UTC, so no zone shifts them.
 */
#include "station/data/SpreadsheetCsv.h"

#include "db/RowTexts.h"
#include "station/data/WallTime.h"

#include <QDateTime>
#include <QTimeZone>

#include <limits>

namespace station::data {

namespace {

// One day of wall seconds: since wall times are counted as if UTC, every day has exactly this
// many.
constexpr qint64 Day = 86400;

// A field as a spreadsheet reads it: quoted when it holds the separator, a quote or a line break.
QByteArray field(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // A quoted field doubles its own quotes: a"b becomes "a""b".
    if (bytes.contains(';') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r'))
        bytes = '"' + bytes.replace('"', "\"\"") + '"';
    return bytes;
}

QString timeText(qint64 wallSeconds) {
    // Read as UTC so the wall seconds come back as the same wall-clock digits, with no zone or
    // summer-time shift.
    return QDateTime::fromSecsSinceEpoch(wallSeconds, QTimeZone::utc())
        .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// A value without its unit (the header names it); a contact's state in words.
QString cellText(double value, const db::SensorType& type) {
    return type.kind == db::SensorKind::Contact ? db::contactStateText(value) : db::decimalText(value);
}

} // namespace

QByteArray spreadsheetHeader(const QList<QVariantList>& sensors) {
    // The byte-order mark goes before the first field.
    QByteArray line("\xEF\xBB\xBF");
    line += field(QStringLiteral("Ημερομηνία και ώρα"));
    for (const QVariantList& s : sensors) {
        // Column 6 of a sensor row gives its type, column 0 its number and column 1 its name; the
        // unit is added in parentheses only when the type has one.
        const db::SensorType type = db::sensorTypeOf(s[6]);
        QString name = db::sensorLabel(s[0].toInt(), s[1].toString());
        if (!type.unit.isEmpty())
            name += QStringLiteral(" (") + type.unit + u')';
        line += ';' + field(name);
    }
    return line + "\r\n";
}

SpreadsheetLines::SpreadsheetLines(std::vector<db::SensorType> columns)
    : types_(std::move(columns))
    , cells_(types_.size()) {}

void SpreadsheetLines::add(size_t column, qint64 time, double value) {
    cells_[column].push_back({time, value});
}

QByteArray SpreadsheetLines::take() {
    QByteArray out;
    // next[c] is the index of the first cell of column c not yet written.
    std::vector<size_t> next(cells_.size(), 0);
    for (;;) {
        qint64 time = std::numeric_limits<qint64>::max();
        for (size_t c = 0; c < cells_.size(); ++c) {
            if (next[c] < cells_[c].size())
                time = std::min(time, cells_[c][next[c]].time);
        }
        // No column had a cell left, so every column is spent.
        if (time == std::numeric_limits<qint64>::max())
            break;
        out += timeText(time).toUtf8();
        for (size_t c = 0; c < cells_.size(); ++c) {
            out += ';';
            // Each column gives at most its first cell at this time. A second record at the same
            // time waits for the next pass and makes a second line: column 0 holding times 10 and
            // 10 and column 1 holding time 10 give "t;a;b" and then "t;a2;".
            if (next[c] < cells_[c].size() && cells_[c][next[c]].time == time)
                out += field(cellText(cells_[c][next[c]++].value, types_[c]));
        }
        out += "\r\n";
    }
    // Emptied so the next take writes only what is added after this call.
    for (auto& column : cells_)
        column.clear();
    return out;
}

bool writeSpreadsheetRows(db::DbConnection& c, const HistoryAsk& ask, const QList<QVariantList>& sensors,
                          qsizetype chunkBytes, const std::function<bool(QByteArray&&)>& chunk) {
    // One type per sensor, in the header's column order, so SpreadsheetLines columns line up with
    // the header.
    std::vector<db::SensorType> types;
    for (const QVariantList& s : sensors)
        types.push_back(db::sensorTypeOf(s[6]));
    SpreadsheetLines lines(types);
    QByteArray out;
    for (qint64 offset = 0;; offset += Day) {
        // Last when the next day boundary passes ask.to: for a 36-hour period, offset 0 gives the
        // part [0 h, 24 h), and offset 86400 gives 48 h > 36 h, the last part [24 h, 36 h].
        const bool last = ask.from.addSecs(offset + Day) > ask.to;
        const HistoryPart part{ask.from.addSecs(offset), last ? ask.to : ask.from.addSecs(offset + Day),
                               last};
        for (size_t column = 0; column < types.size(); ++column) {
            // Each column is read on its own; column 0 of the sensor row is the sensor's number,
            // and a failed read ends the whole write with false.
            if (!readSensorRecords(c, ask.serial, sensors[qsizetype(column)][0].toInt(), part,
                                   [&](qint64 t, double v) { lines.add(column, t, v); }))
                return false;
        }
        out += lines.take();
        // Lines gather across days until they reach chunkBytes or the period ends, so a chunk may
        // be well over chunkBytes when one day is large.
        if (last || out.size() >= chunkBytes) {
            // A refused chunk stops the write but still returns true, since the database did not
            // fail.
            if (!out.isEmpty() && !chunk(std::move(out)))
                return true;
            out = QByteArray();
        }
        if (last)
            return true;
    }
}

} // namespace station::data
