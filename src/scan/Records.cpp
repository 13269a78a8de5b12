#include "scan/Records.h"

#include "db/RowSet.h"
#include "link/ValueDecoders.h"
#include "ui/Clock.h"

namespace scan {

namespace {

constexpr quint8 ReadMemoryPointers = 24;
constexpr quint8 EmptySlot = 0xFF;
constexpr int RecordsHeaderSerial = 2;

// The last Sunday of a month, at the given hour.
QDateTime lastSunday(int year, int month, int day, int hour) {
    QDate date(year, month, day);
    while (date.dayOfWeek() != Qt::Sunday)
        date = date.addDays(-1);
    return ui::naive(date, QTime(hour, 0));
}

} // namespace

QDateTime SummerTimeStart(int year) {
    return lastSunday(year, 3, 31, 3);
}

QDateTime SummerTimeEnd(int year) {
    return lastSunday(year, 10, 31, 4);
}

void WalkSampleTime(QDateTime& t, bool& summer, int minutes) {
    t = t.addSecs(qint64(minutes) * 60);
    const QDateTime start = SummerTimeStart(t.date().year());
    const QDateTime end = SummerTimeEnd(t.date().year());
    if (t >= start && !summer && t < end.addSecs(-3600)) {
        summer = true;
        t = t.addSecs(3600);
    } else if (summer && t >= end) {
        summer = false;
        t = t.addSecs(-3600);
    }
}

RecordsHalf DecodeRecordsHalf(QByteArrayView half, bool firstHalf, int start, int end) {
    RecordsHalf out;
    // The first block of a page is its header: 15 samples from byte 13; other blocks 17 from 9.
    const auto grid = [firstHalf](int block) { return block == 0 && firstHalf ? 13 : 9; };
    out.checksumError =
        VisitBlocks(half, start, end, 2, 41, grid, [&](int base, int first, int from, int last) {
            const int stamp = first == 13 ? 5 : base + 1;
            const devlink::TimeStampFlag ts = devlink::ReadTimeStampFlag(half, stamp);
            const int minutes = devlink::ReadU16(half, stamp + 6);
            QDateTime t = ts.time;
            bool summer = ts.flag;
            for (int slot = first; slot <= last; slot += 2) {
                if (slot > first)
                    WalkSampleTime(t, summer, minutes);
                if (slot < from || quint8(half[base + slot]) == EmptySlot)
                    continue;
                out.samples.append({t, devlink::ReadTenths(half, base + slot)});
            }
        });
    return out;
}

SectionResult RecordsSection(StepContext& step, std::array<MemoryPointer, MemoryChannels>& pointers) {
    step.request.fill('\0', devlink::RequestSize);
    step.request[0] = char(ReadMemoryPointers);
    const devlink::Result result = step.transact(1, step.response);
    if (result != devlink::Success)
        return SectionResult::linkFailed(result);
    pointers = ReadMemoryPointerTable(step.response);

    db::QuerySet sensors(step.db);
    if (!sensors.open(
            QStringLiteral("Sensors_Info"),
            QStringLiteral(
                "SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, SeI_RecordsTable_Pagebyteswrit, "
                "SeI_RecordsTable_Lastpagesn, SeI_Used, SeI_RecordsTable_LastrecSN"),
            QStringLiteral("SeI_SyI_Serialnumber=? AND SeI_Used=1"), {step.serial()}))
        return SectionResult::databaseFailed();
    const QStringList columns = {
        QStringLiteral("Rec_SyI_Serialnumber"), QStringLiteral("Rec_SeI_Sensornumber"),
        QStringLiteral("Rec_Datetime"),         QStringLiteral("Rec_Value"),
        QStringLiteral("Rec_Sensortype"),       QStringLiteral("Rec_SensRecSN")};
    for (db::Row& row : sensors.rows()) {
        const int number = row.value("SeI_Sensornumber").toInt();
        if (number < 1 || number > 20)
            continue;
        const Bookkeeping kept{row.value("SeI_RecordsTable_Lastpagesn").toLongLong(),
                               row.value("SeI_RecordsTable_Pagebyteswrit").toInt(),
                               row.value("SeI_RecordsTable_LastrecSN").toLongLong()};
        RecordsHalf decoded;
        const auto decode = [&decoded](QByteArrayView half, bool firstHalf, int start, int end) {
            decoded = DecodeRecordsHalf(half, firstHalf, start, end);
            return DecodedHalf{static_cast<int>(decoded.samples.size()), decoded.checksumError};
        };
        const auto store = [&](const Bookkeeping& after) {
            const db::Row before = row;
            db::Transaction transaction(step.db);
            db::AppendSet records(step.db, QStringLiteral("Records"), columns);
            const QVariant serial = row.value("SeI_SyI_Serialnumber");
            const QVariant type = row.value("SeI_Sensortype");
            qint64 n = kept.N;
            for (const RecordSample& sample : decoded.samples)
                records.add({serial, number, sample.time,
                             sample.value ? QVariant(*sample.value) : QVariant(QMetaType::fromType<float>()),
                             type, QVariant::fromValue<qint32>(qint32(++n))});
            row.assign(QStringLiteral("SeI_RecordsTable_Lastpagesn"),
                       QVariant::fromValue<qint32>(qint32(after.L)));
            row.assign(QStringLiteral("SeI_RecordsTable_Pagebyteswrit"), after.B);
            row.assign(QStringLiteral("SeI_RecordsTable_LastrecSN"),
                       QVariant::fromValue<qint32>(qint32(after.N)));
            if (transaction.isActive() && records.flush() && sensors.update(row) && transaction.commit())
                return true;
            row = before; // the database kept the old bookkeeping, and so does the row
            return false;
        };
        const SectionResult r =
            ChannelRead(step, pointers[size_t(number - 1)], kept,
                        {number - 1, SensorRingPages, RecordsHeaderSerial}, decode, store);
        if (!r.ok())
            return r;
    }
    return {};
}

} // namespace scan
