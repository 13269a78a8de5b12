/*
 * Decodes the event log a logger sends and stores its new events in Events_1, with the system's
 * event bookkeeping in its Systems_Info row. EventLogSection reads that bookkeeping and returns at
 * once when the stored position is trusted, no recovery runs on the event channel and no data is
 * pending. Otherwise it builds a sensor-type map and hands an EventLogStore to ChannelRead. The
 * store's decode fills decoded_, and dropStored and store both work on what the last decode left
 * there, so decode must come first.
 */
#include "scan/EventLog.h"

#include "codec/SettingsImageLayout.h"
#include "codec/ValueDecoders.h"
#include "db/RowSet.h"
#include "db/Schema.h"

#include <QStringList>

namespace scan {

namespace {

// A slot whose first byte has this value holds no event and is skipped.
constexpr quint8 EmptySlot = 0xFF;
// Each event takes this many bytes, from its key byte onward; slots are stepped by it.
constexpr int SlotBytes = 9;
constexpr int FirstSlot = 7;
constexpr int LastSlot = 34;
constexpr int EventHeaderSerial = 4;

// The numbers whose bit is set, ascending, joined by ";".
QString numberList(const QList<std::pair<int, bool>>& bits) {
    QStringList numbers;
    for (const auto& [number, set] : bits) {
        if (set)
            numbers.append(QString::number(number));
    }
    // No number at all is the empty text, never NULL.
    return numbers.isEmpty() ? QStringLiteral("") : numbers.join(u';');
}

} // namespace

// The key byte k picks the kind of event; the two bytes after it are its data and the time stamp
// starts three bytes in. Example: k=0x23 has bit 6 clear and bit 5 set, so it is sensor (0x23 &
// 0x1F) + 1 = 4 with condition 1.
LoggedEvent DecodeEventSlot(QByteArrayView bytes, qsizetype e) {
    const quint8 k = devlink::ByteAt(bytes, e);
    const quint8 d1 = devlink::ByteAt(bytes, e + 1);
    const quint8 d2 = devlink::ByteAt(bytes, e + 2);
    LoggedEvent event;
    event.time = devlink::ReadTimeStamp(bytes, e + 3);
    const bool bit6 = devlink::BitIsSet(k, 6);
    const bool bit5 = devlink::BitIsSet(k, 5);
    if (!bit6) {
        // Sensor events take sources 1..32 from the low five bits; their value is read as tenths
        // from the two data bytes.
        event.source = (k & 0x1F) + 1;
        event.value = devlink::ReadTenths(bytes, e + 1);
        event.condition = bit5 ? 1 : 0;
    } else if (!bit5) {
        event.source = 21;
        event.condition = d1;
    } else if (!devlink::BitIsSet(k, 4)) {
        event.source = 22;
        // Numbers 1..8 come from d2, 9..16 from d1 and 17..20 from bits 0..3 of k itself, as bit 4
        // is known clear here. Example: d2=0x05 with d1 and those bits of k zero gives "1;3".
        QList<std::pair<int, bool>> bits;
        for (int n = 1; n <= 20; ++n) {
            const quint8 byte = n <= 8 ? d2 : n <= 16 ? d1 : k;
            bits.append({n, devlink::BitIsSet(byte, (n - 1) % 8)});
        }
        event.info = numberList(bits);
    } else if (devlink::BitIsSet(k, 3) && devlink::BitIsSet(k, 2)) {
        event.source = 23;
        QList<std::pair<int, bool>> bits;
        // Numbers start at 0 here: 0..7 from d1 and 8..15 from d2.
        for (int n = 0; n <= 15; ++n)
            bits.append({n, devlink::BitIsSet(n < 8 ? d1 : d2, n % 8)});
        event.info = numberList(bits);
    } else if (devlink::BitIsSet(k, 3)) {
        event.source = 24;
        event.info = QString::number(d1) + u';' + QString::number(d2);
    } else {
        event.source = 25;
        // d1 splits into its top three bits and its low five plus one. Example: d1=69 and d2=7
        // give "2;6;7".
        event.info =
            QString::number(d1 / 32) + u';' + QString::number((d1 & 31) + 1) + u';' + QString::number(d2);
    }
    return event;
}

EventsHalf DecodeEventsHalf(QByteArrayView half, int start, int end) {
    EventsHalf out;
    // VisitBlocks reports whether a checksum failed; the callback gets each block's base and the
    // range of slot offsets to read, and events are appended in slot order.
    out.checksumError = VisitBlocks(
        half, start, end, SlotBytes, LastSlot, [](int) { return FirstSlot; },
        [&](int base, int, int from, int last) {
            for (int slot = from; slot <= last; slot += SlotBytes) {
                if (quint8(half[base + slot]) != EmptySlot)
                    out.events.append(DecodeEventSlot(half, base + slot));
            }
        });
    return out;
}

namespace {

// The event log's memory channel: its events go to Events_1, its bookkeeping to the system's
// Systems_Info row, found by the serial number.
class EventLogStore final : public ChannelStore {
public:
    EventLogStore(StepContext& step, QList<QVariant> sensorTypes)
        : step_(step)
        , sensorTypes_(std::move(sensorTypes)) {}

    DecodedHalf decode(QByteArrayView half, bool, int start, int end) override {
        // Kept for dropStored and store, which work on these events.
        decoded_ = DecodeEventsHalf(half, start, end);
        return DecodedHalf{static_cast<int>(decoded_.events.size()), decoded_.checksumError};
    }
    void clearDecoded() override { decoded_ = {}; }

    // An event the database holds already: the same source, time, value, condition and text.
    std::optional<int> dropStored() override {
        const auto open = [this](db::QuerySet& stored, const QDateTime& first, const QDateTime& last) {
            return stored.open(
                QLatin1String(db::table::Events1),
                QStringLiteral(
                    "Event_EventSource, Event_Datetime, Event_Value, Event_Condition, Event_Info1"),
                QStringLiteral("Event_SyI_Serialnumber=? AND Event_Datetime>=? AND Event_Datetime<=?"),
                {step_.serial(), first, last});
        };
        // The value is compared only for sensor sources (20 or less), where a NULL column matches
        // an event without a value. The condition is compared only for sources up to 21. The text
        // is always compared: an event that has no text carries the empty string, which also
        // matches a NULL column read through toString.
        const auto same = [](const LoggedEvent& e, const db::Row& r) {
            const QVariant value = r.value(db::column::Event_Value);
            return r.value(db::column::Event_EventSource).toInt() == e.source &&
                   db::toDateTime(r.value(db::column::Event_Datetime)) == e.time &&
                   (e.source > 20 ||
                    (value.isNull() ? !e.value
                                    : e.value && value.toDouble() == db::nearestDouble(*e.value))) &&
                   (e.source > 21 || r.value(db::column::Event_Condition).toInt() == e.condition) &&
                   r.value(db::column::Event_Info1).toString() == e.info;
        };
        // Builds, for one query result, a test of whether an event already has a stored row.
        const auto twinOf = [&same](db::QuerySet& stored) {
            return [&same, &stored](const LoggedEvent& e) {
                return std::any_of(stored.rows().begin(), stored.rows().end(),
                                   [&](const db::Row& r) { return same(e, r); });
            };
        };
        return DropStoredEntries(step_.db, decoded_.events, open, twinOf);
    }

    std::optional<qint64> lastStoredNumber() override {
        return HighestStored(step_.db, db::table::Events1, db::column::Event_SystemEventSN,
                             "Event_SyI_Serialnumber=?", {step_.serial()});
    }

    bool store(qint64 numberedFrom, const Bookkeeping& after, bool positionToo) override {
        static const QStringList columns = {db::column::Event_SyI_Serialnumber,
                                            db::column::Event_EventSource,
                                            db::column::Event_Datetime,
                                            db::column::Event_Value,
                                            db::column::Event_Condition,
                                            db::column::Event_SeI_Sensortype,
                                            db::column::Event_Info1,
                                            db::column::Event_Ack,
                                            db::column::Event_SystemEventSN};
        db::Transaction transaction(step_.db);
        db::AppendSet events(step_.db, QLatin1String(db::table::Events1), columns);
        // Events are numbered on from numberedFrom: with 100 and three events they get 101, 102
        // and 103.
        qint64 n = numberedFrom;
        for (const LoggedEvent& e : decoded_.events) {
            QVariant value, condition, type, info;
            // Only the columns that belong to the source are filled; the others stay NULL.
            if (e.source <= 20) {
                value = e.value ? QVariant(*e.value) : QVariant(QMetaType::fromType<float>());
                condition = e.condition;
                // A sensor beyond the logger's layout has no type.
                type = e.source < sensorTypes_.size() ? sensorTypes_[e.source] : QVariant();
            } else if (e.source == 21) {
                condition = e.condition;
            } else {
                info = e.info;
            }
            events.add({step_.serial(), QVariant::fromValue<qint16>(qint16(e.source)), e.time, value,
                        condition, type, info, QVariant::fromValue<qint16>(0),
                        QVariant::fromValue<qint32>(qint32(++n))});
        }
        // The last record number is always written; the page and byte position only when
        // positionToo is set.
        QString columnsSet = QStringLiteral("SyI_EventsTable_LastrecSN=?");
        QVariantList binds = {QVariant::fromValue<qint32>(qint32(after.N))};
        if (positionToo) {
            columnsSet += QStringLiteral(", SyI_EventsTable_Lastpagesn=?, SyI_EventsTable_Pagebyteswritt=?");
            binds << QVariant::fromValue<qint32>(qint32(after.L)) << after.B;
        }
        binds << step_.serial();
        qsizetype updated = 0;
        // The events are flushed before the UPDATE inside one transaction. If the UPDATE touches
        // no row, because the row was deleted or is no longer used, the result is false and
        // nothing is committed.
        return transaction.isActive() && events.flush() &&
               db::execute(step_.db,
                           QStringLiteral("UPDATE ") + QLatin1String(db::table::SystemsInfo) +
                               QStringLiteral(" SET ") + columnsSet +
                               QStringLiteral(" WHERE SyI_Serialnumber=? AND SyI_Used=1"),
                           binds, nullptr, &updated) &&
               updated > 0 && transaction.commit();
    }

private:
    StepContext& step_;
    QList<QVariant> sensorTypes_; // by sensor number, 1..map size
    EventsHalf decoded_;
};

} // namespace

SectionResult EventLogSection(StepContext& step, const MemoryPointer& pointer) {
    db::QuerySet system(step.db);
    if (!system.open(QLatin1String(db::table::SystemsInfo),
                     QStringLiteral("SyI_Model, SyI_EventsTable_Lastpagesn, SyI_EventsTable_Pagebyteswritt, "
                                    "SyI_EventsTable_LastrecSN"),
                     QStringLiteral("SyI_Serialnumber=? AND SyI_Used=1"), {step.serial()}))
        return SectionResult::databaseFailed();
    // An empty result stores nothing.
    if (system.isEmpty())
        return {}; // the row went away meanwhile; the system is left out at the next connect
    const db::Row& row = system.first();
    const Bookkeeping kept = StoredBookkeeping(row.value(db::column::SyI_EventsTable_Lastpagesn),
                                               row.value(db::column::SyI_EventsTable_Pagebyteswritt),
                                               row.value(db::column::SyI_EventsTable_LastrecSN));
    // Nothing to read: the stored position matches the logger and no recovery or pending data asks
    // for a read.
    if (PositionTrusted(pointer, kept) && !step.system.Recovering[EventLogChannel] &&
        !DataPending(pointer, kept))
        return {};

    // The sensor types, by sensor number, of a twenty- or eight-sensor logger; a sensor of the
    // layout without a Sensors_Info row has type 0.
    const int mapSize =
        registry::LayoutOfModel(row.value(db::column::SyI_Model).toString()) == registry::Layout::TwentySensor
            ? 20
            : 8;
    // Indexed by sensor number, so slot 0 is never used. Sources beyond mapSize find no entry, and
    // store leaves their type NULL.
    QList<QVariant> sensorTypes(mapSize + 1, QVariant(0));
    {
        db::QuerySet sensors(step.db);
        if (!sensors.open(QLatin1String(db::table::SensorsInfo),
                          QStringLiteral("SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype"),
                          QStringLiteral("SeI_SyI_Serialnumber=?"), {step.serial()}))
            return SectionResult::databaseFailed();
        for (const db::Row& sensor : sensors.rows()) {
            const int n = sensor.value(db::column::SeI_Sensornumber).toInt();
            // Rows with a sensor number outside the logger's layout are ignored.
            if (n >= 1 && n <= mapSize)
                sensorTypes[n] = sensor.value(db::column::SeI_Sensortype);
        }
    }
    EventLogStore channel(step, std::move(sensorTypes));
    // The channel is read with the event log's ring of pages, and this store writes what is
    // decoded.
    return ChannelRead(step, pointer, kept, {EventLogChannel, EventRingPages, EventHeaderSerial}, channel);
}

} // namespace scan
