#include "scan/Collectors.h"

#include <QStringList>

namespace scan {

namespace {

const QString Prefix = QStringLiteral("valcorin");

// FNV-1a over the bytes, then a 64-bit finaliser so that close inputs spread: stable on every
// machine and in every run, as the collectors must agree.
quint64 stableHash(const QByteArray& bytes) {
    quint64 h = 14695981039346656037ULL;
    for (char c : bytes) {
        h ^= quint8(c);
        h *= 1099511628211ULL;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

// At most `max` bytes of UTF-8, whole characters only: PostgreSQL counts the name's bytes.
QString part(QString text, int max) {
    text.replace(u':', u'_');
    qsizetype end = 0;
    int bytes = 0;
    while (end < text.size()) {
        const qsizetype next = end + (text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1);
        bytes += int(QStringView(text).sliced(end, next - end).toUtf8().size());
        if (bytes > max)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace

QString CollectorName(const QString& configured) {
    return part(configured.trimmed(), 20);
}

QString ApplicationName(const QString& host, qint64 pid, const std::optional<Collector>& collector) {
    QString name = Prefix + u':' + part(host, 20) + u':' + QString::number(pid);
    if (collector)
        name += u':' + CollectorName(collector->name) + u':' +
                QStringLiteral("%1").arg(collector->comPorts, 4, 16, QLatin1Char('0'));
    return name;
}

bool IsServerConnection(const QString& applicationName) {
    const QStringList parts = applicationName.split(u':');
    return (parts.size() == 3 || parts.size() == 5) && parts[0] == Prefix;
}

std::optional<Collector> CollectorOf(const QString& applicationName) {
    const QStringList parts = applicationName.split(u':');
    if (parts.size() != 5 || parts[0] != Prefix || parts[3].isEmpty())
        return std::nullopt;
    bool ok = false;
    const uint ports = parts[4].toUInt(&ok, 16);
    if (!ok || ports > 0xFFFF)
        return std::nullopt;
    return Collector{parts[3], quint16(ports), parts[1], parts[2].toLongLong()};
}

QString ServerOf(const QString& applicationName) {
    const QStringList parts = applicationName.split(u':');
    if (parts.size() < 3)
        return applicationName;
    QString who = parts[1] + QStringLiteral(", διεργασία ") + parts[2];
    if (parts.size() == 5)
        who += QStringLiteral(", συλλέκτης ") + parts[3];
    return who;
}

quint64 ClaimWeight(const QString& collector, const QString& serial) {
    return stableHash(collector.toUtf8() + '\n' + serial.toUtf8());
}

std::optional<QString> ChooseCollector(const QString& serial, bool serialSystem, int comPort,
                                       const QList<Collector>& live) {
    std::optional<QString> best;
    quint64 bestWeight = 0;
    for (const Collector& c : live) {
        if (serialSystem && !c.mayServeCom(comPort))
            continue;
        const quint64 w = ClaimWeight(c.name, serial);
        // Equal weights (the same name twice) go to the smaller name: every collector decides alike.
        if (!best || w > bestWeight || (w == bestWeight && c.name < *best)) {
            best = c.name;
            bestWeight = w;
        }
    }
    return best;
}

qint64 ClaimKey(const QString& serial) {
    // Kept apart from LeaderKey by the top bit, which a claim key never has.
    return qint64(stableHash(QByteArrayLiteral("claim\n") + serial.toUtf8()) & 0x7FFFFFFFFFFFFFFFULL);
}

QString LaneApplicationName(const QString& serverName) {
    const QString server = Prefix + u':';
    return Prefix + QStringLiteral("-lane:") +
           (serverName.startsWith(server) ? serverName.mid(server.size()) : serverName);
}

} // namespace scan
