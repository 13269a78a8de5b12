#include "scan/EventLog.h"

#include "db/RowSet.h"
#include "link/ValueDecoders.h"

#include <QStringList>

namespace scan {

namespace {

constexpr quint8 EmptySlot = 0xFF;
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
    return numbers.join(u';');
}

} // namespace

LoggedEvent DecodeEventSlot(QByteArrayView bytes, qsizetype e) {
    const quint8 k = devlink::ByteAt(bytes, e);
    const quint8 d1 = devlink::ByteAt(bytes, e + 1);
    const quint8 d2 = devlink::ByteAt(bytes, e + 2);
    LoggedEvent event;
    event.time = devlink::ReadTimeStamp(bytes, e + 3);
    const bool bit6 = devlink::BitIsSet(k, 6);
    const bool bit5 = devlink::BitIsSet(k, 5);
    if (!bit6) {
        event.source = (k & 0x1F) + 1;
        event.value = devlink::ReadTenths(bytes, e + 1);
        event.condition = bit5 ? 1 : 0;
    } else if (!bit5) {
        event.source = 21;
        event.condition = d1;
    } else if (!devlink::BitIsSet(k, 4)) {
        event.source = 22;
        QList<std::pair<int, bool>> bits;
        for (int n = 1; n <= 20; ++n) {
            const quint8 byte = n <= 8 ? d2 : n <= 16 ? d1 : k;
            bits.append({n, devlink::BitIsSet(byte, (n - 1) % 8)});
        }
        event.info = numberList(bits);
    } else if (devlink::BitIsSet(k, 3) && devlink::BitIsSet(k, 2)) {
        event.source = 23;
        QList<std::pair<int, bool>> bits;
        for (int n = 0; n <= 15; ++n)
            bits.append({n, devlink::BitIsSet(n < 8 ? d1 : d2, n % 8)});
        event.info = numberList(bits);
    } else if (devlink::BitIsSet(k, 3)) {
        event.source = 24;
        event.info = QString::number(d1) + u';' + QString::number(d2);
    } else {
        event.source = 25;
        event.info =
            QString::number(d1 / 32) + u';' + QString::number((d1 & 31) + 1) + u';' + QString::number(d2);
    }
    return event;
}

EventsHalf DecodeEventsHalf(QByteArrayView half, int start, int end) {
    EventsHalf out;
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

SectionResult EventLogSection(StepContext& step, const MemoryPointer& pointer) {
    db::Row& system = step.systemRow;
    const Bookkeeping kept{system.value("SyI_EventsTable_Lastpagesn").toLongLong(),
                           system.value("SyI_EventsTable_Pagebyteswritt").toInt(),
                           system.value("SyI_EventsTable_LastrecSN").toLongLong()};
    if (!DataPending(pointer, kept))
        return {};

    // The sensor types, by sensor number, of a twenty- or eight-sensor logger.
    const int mapSize = system.value("SyI_Model").toString().contains(QLatin1String("VALCORIN-1")) ? 20 : 8;
    QList<QVariant> sensorType(mapSize + 1);
    {
        db::QuerySet sensors(step.db);
        if (!sensors.open(QStringLiteral("Sensors_Info"),
                          QStringLiteral("SeI_SyI_Serialnumber, SeI_Sensornumber, SeI_Sensortype"),
                          QStringLiteral("SeI_SyI_Serialnumber=?"), {step.serial()}))
            return SectionResult::databaseFailed();
        for (const db::Row& row : sensors.rows()) {
            const int n = row.value("SeI_Sensornumber").toInt();
            if (n >= 1 && n <= mapSize)
                sensorType[n] = row.value("SeI_Sensortype");
        }
    }

    const QStringList columns = {QStringLiteral("Event_SyI_Serialnumber"),
                                 QStringLiteral("Event_EventSource"),
                                 QStringLiteral("Event_Datetime"),
                                 QStringLiteral("Event_Value"),
                                 QStringLiteral("Event_Condition"),
                                 QStringLiteral("Event_SeI_Sensortype"),
                                 QStringLiteral("Event_Info1"),
                                 QStringLiteral("Event_Ack"),
                                 QStringLiteral("Event_SystemEventSN")};
    EventsHalf decoded;
    const auto decode = [&decoded](QByteArrayView half, bool, int start, int end) {
        decoded = DecodeEventsHalf(half, start, end);
        return DecodedHalf{static_cast<int>(decoded.events.size()), decoded.checksumError};
    };
    const auto store = [&](const Bookkeeping& after) {
        const db::Row before = system;
        db::Transaction transaction(step.db);
        db::AppendSet events(step.db, QStringLiteral("Events_1"), columns);
        qint64 n = kept.N;
        for (const LoggedEvent& e : decoded.events) {
            QVariant value, condition, type, info;
            if (e.source <= 20) {
                value = e.value ? QVariant(*e.value) : QVariant();
                condition = e.condition;
                // A sensor beyond the logger's layout has no type.
                type = e.source <= mapSize ? sensorType[e.source] : QVariant();
            } else if (e.source == 21) {
                condition = e.condition;
            } else {
                info = e.info;
            }
            events.add({step.serial(), QVariant::fromValue<qint16>(qint16(e.source)), e.time, value,
                        condition, type, info, QVariant::fromValue<qint16>(0),
                        QVariant::fromValue<qint32>(qint32(++n))});
        }
        system.assign(QStringLiteral("SyI_EventsTable_Lastpagesn"),
                      QVariant::fromValue<qint32>(qint32(after.L)));
        system.assign(QStringLiteral("SyI_EventsTable_Pagebyteswritt"), after.B);
        system.assign(QStringLiteral("SyI_EventsTable_LastrecSN"),
                      QVariant::fromValue<qint32>(qint32(after.N)));
        if (transaction.isActive() && events.flush() && step.systemsInfo.update(system) &&
            transaction.commit())
            return true;
        system = before; // the database kept the old bookkeeping, and so does the row
        return false;
    };
    return ChannelRead(step, pointer, kept, {EventLogChannel, EventRingPages, EventHeaderSerial}, decode,
                       store);
}

} // namespace scan
