/*
 * Decodes the half pages of a sensor's records ring into timed samples and stores them.
 * DecodeRecordsHalf walks each block's slots from the block's time stamp, stepping the time by the
 * block's interval through WalkSampleTime, which moves it by an hour at the loggers' summer time
 * changes. RecordsStore gives ChannelRead a sensor's decode, duplicate drop, highest running
 * number and transactional store, keeping the bookkeeping in the sensor's Sensors_Info row.
 * RecordsSection reads the memory pointer table first, then runs ChannelRead once per used sensor
 * row.
 */
#include "scan/Records.h"

#include "base/Clock.h"
#include "codec/Commands.h"
#include "codec/ValueDecoders.h"
#include "db/RowSet.h"
#include "db/Schema.h"

#include <QSet>

namespace scan {

namespace {

// A slot whose first byte is 0xFF holds no sample; it is skipped, but the time walk still passes
// over it.
constexpr quint8 EmptySlot = 0xFF;
constexpr int RecordsHeaderSerial = 2;

// The last Sunday of a month, at the given hour.
QDateTime lastSunday(int year, int month, int day, int hour) {
    // March and October both have a 31st, so the walk back always starts from a valid date; a
    // Wednesday 31st reaches Sunday the 28th in three steps.
    QDate date(year, month, day);
    while (date.dayOfWeek() != Qt::Sunday)
        date = date.addDays(-1);
    return base::naive(date, QTime(hour, 0));
}

} // namespace

QDateTime SummerTimeStart(int year) {
    return lastSunday(year, 3, 31, 3);
}

QDateTime SummerTimeEnd(int year) {
    return lastSunday(year, 10, 31, 4);
}

// The summer time limits are taken from the year of the time after the step, so a walk over a
// year's end uses the new year's dates.
void WalkSampleTime(QDateTime& t, bool& summer, int minutes) {
    t = t.addSecs(qint64(minutes) * 60);
    const QDateTime start = SummerTimeStart(t.date().year());
    const QDateTime end = SummerTimeEnd(t.date().year());
    // The end-minus-one-hour bound stops the walk from entering summer again just after leaving
    // it: at 15 minutes, summer 03:50 steps to 04:05, drops back to 03:05, and 03:05 is not before
    // 03:00, so summer stays off.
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
            // The page header's stamp sits at byte 5 of the half; any other block's sits one byte
            // past its base.
            const int stamp = first == 13 ? 5 : base + 1;
            const devlink::TimeStampFlag ts = devlink::ReadTimeStampFlag(half, stamp);
            const int minutes = devlink::ReadU16(half, stamp + 6);
            QDateTime t = ts.time;
            bool summer = ts.flag;
            // Slots are 2 bytes wide up to grid slot 41: from 13 that is 15 samples, from 9 it is
            // 17, unless VisitBlocks ends the block earlier at `end`.
            for (int slot = first; slot <= last; slot += 2) {
                // The first slot carries the stamp's own time; every later slot steps it, even
                // those skipped below, so the times after a skipped slot stay in place.
                if (slot > first)
                    WalkSampleTime(t, summer, minutes);
                if (slot < from || quint8(half[base + slot]) == EmptySlot)
                    continue;
                out.samples.append({t, devlink::ReadTenths(half, base + slot)});
            }
        });
    return out;
}

namespace {

// One sensor's memory channel: its samples go to Records, its bookkeeping to its Sensors_Info row
// (loaded in this step, written back by its row id in the same step).
class RecordsStore final : public ChannelStore {
public:
    // Holds references to the step, the open Sensors_Info rows and one of their rows, which must
    // outlive this store; store() writes the row back through sensors.
    RecordsStore(StepContext& step, db::QuerySet& sensors, db::Row& row, int number)
        : step_(step)
        , sensors_(sensors)
        , row_(row)
        , number_(number) {}

    DecodedHalf decode(QByteArrayView half, bool firstHalf, int start, int end) override {
        decoded_ = DecodeRecordsHalf(half, firstHalf, start, end);
        return DecodedHalf{static_cast<int>(decoded_.samples.size()), decoded_.checksumError};
    }
    void clearDecoded() override { decoded_ = {}; }

    // A sample the database holds already: the same time.
    std::optional<int> dropStored() override {
        const auto open = [this](db::QuerySet& stored, const QDateTime& first, const QDateTime& last) {
            return stored.open(
                QLatin1String(db::table::Records), db::column::Rec_Datetime,
                QStringLiteral("Rec_SyI_Serialnumber=? AND Rec_SeI_Sensornumber=? AND Rec_Datetime>=? "
                               "AND Rec_Datetime<=?"),
                {step_.serial(), number_, first, last});
        };
        // A stored row is a twin when it has exactly the same Rec_Datetime; equal values do not
        // count.
        const auto twinOf = [](db::QuerySet& stored) {
            QSet<QDateTime> times;
            for (const db::Row& r : stored.rows())
                times.insert(db::toDateTime(r.value(db::column::Rec_Datetime)));
            return [times](const RecordSample& s) { return times.contains(s.time); };
        };
        return DropStoredEntries(step_.db, decoded_.samples, open, twinOf);
    }

    std::optional<qint64> lastStoredNumber() override {
        return HighestStored(step_.db, db::table::Records, db::column::Rec_SensRecSN,
                             "Rec_SyI_Serialnumber=? AND Rec_SeI_Sensornumber=?", {step_.serial(), number_});
    }

    // Entries are numbered on from numberedFrom: from 500, three samples get running numbers 501,
    // 502 and 503.
    bool store(qint64 numberedFrom, const Bookkeeping& after, bool positionToo) override {
        static const QStringList columns = {
            db::column::Rec_SyI_Serialnumber, db::column::Rec_SeI_Sensornumber,
            db::column::Rec_Datetime,         db::column::Rec_Value,
            db::column::Rec_Sensortype,       db::column::Rec_SensRecSN};
        const db::Row before = row_;
        db::Transaction transaction(step_.db);
        db::AppendSet records(step_.db, QLatin1String(db::table::Records), columns);
        const QVariant type = row_.value(db::column::SeI_Sensortype);
        qint64 n = numberedFrom;
        for (const RecordSample& sample : decoded_.samples)
            records.add({step_.serial(), number_, sample.time,
                         sample.value ? QVariant(*sample.value) : QVariant(QMetaType::fromType<float>()),
                         type, QVariant::fromValue<qint32>(qint32(++n))});
        // Without positionToo only the running number moves; L and B keep the values the row
        // already holds.
        if (positionToo) {
            row_.assign(db::column::SeI_RecordsTable_Lastpagesn,
                        QVariant::fromValue<qint32>(qint32(after.L)));
            row_.assign(db::column::SeI_RecordsTable_Pagebyteswrit, after.B);
        }
        row_.assign(db::column::SeI_RecordsTable_LastrecSN, QVariant::fromValue<qint32>(qint32(after.N)));
        // The steps run in order and stop at the first failure, so nothing is committed unless the
        // records were flushed and the row updated.
        if (transaction.isActive() && records.flush() && sensors_.update(row_) && transaction.commit())
            return true;
        row_ = before; // the database kept the old bookkeeping, and so does the row
        return false;
    }

private:
    StepContext& step_;
    db::QuerySet& sensors_;
    db::Row& row_;
    int number_;
    // Replaced by each decode() and read by dropStored() and store(), so those calls act on the
    // half decoded last.
    RecordsHalf decoded_;
};

} // namespace

SectionResult RecordsSection(StepContext& step, std::array<MemoryPointer, MemoryChannels>& pointers) {
    const devlink::Result result = step.command(devlink::command::ReadMemoryPointers, step.response);
    if (result != devlink::Success)
        return SectionResult::linkFailed(result);
    // The parsed table is left in `pointers` for the caller even when a sensor read fails later.
    pointers = ReadMemoryPointerTable(step.response);

    db::QuerySet sensors(step.db);
    if (!sensors.open(
            QLatin1String(db::table::SensorsInfo),
            QStringLiteral(
                "SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype, SeI_RecordsTable_Pagebyteswrit, "
                "SeI_RecordsTable_Lastpagesn, SeI_Used, SeI_RecordsTable_LastrecSN"),
            QStringLiteral("SeI_SyI_Serialnumber=? AND SeI_Used=1"), {step.serial()}))
        return SectionResult::databaseFailed();
    for (db::Row& row : sensors.rows()) {
        const int number = row.value(db::column::SeI_Sensornumber).toInt();
        // Sensors 1 to 20 use memory channels 0 to 19 and pointer entries 0 to 19; any other
        // number is skipped.
        if (number < 1 || number > 20)
            continue;
        const Bookkeeping kept = StoredBookkeeping(row.value(db::column::SeI_RecordsTable_Lastpagesn),
                                                   row.value(db::column::SeI_RecordsTable_Pagebyteswrit),
                                                   row.value(db::column::SeI_RecordsTable_LastrecSN));
        RecordsStore channel(step, sensors, row, number);
        const SectionResult r = ChannelRead(step, pointers[size_t(number - 1)], kept,
                                            {number - 1, SensorRingPages, RecordsHeaderSerial}, channel);
        // The first sensor that fails ends the section, and the sensors after it are not read in
        // this step.
        if (!r.ok())
            return r;
    }
    return {};
}

} // namespace scan
