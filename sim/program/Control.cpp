/*
 * Runs the operator's text commands against the running loggers. RunControlCommand splits one line
 * into words, checks it is a level or state command with the right word count, finds the logger
 * through the lookup and returns a single reply line. ControlInput reads a file descriptor when
 * its socket notifier reports input, cuts the bytes into lines and writes each reply to standard
 * output.
 */
#include "sim/program/Control.h"

#include "sim/logger/Logger.h"

#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace sim {

namespace {

QString error(const QString& reason) {
    return QStringLiteral("ERROR ") + reason;
}

} // namespace

QString RunControlCommand(const QString& line, const LoggerLookup& lookup) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return error(QStringLiteral("empty command"));
    const QString& verb = words[0];
    const bool level = verb == QLatin1String("level");
    // The verb check also enforces the word count, so a "level" with too few words gets the usage
    // error rather than a lookup.
    if (!(level && words.size() == 4) && !(verb == QLatin1String("state") && words.size() == 2))
        return error(QStringLiteral("usage: level SERIAL SENSOR VALUE | state SERIAL"));
    Logger* logger = lookup(words[1]);
    if (!logger)
        return error(QStringLiteral("no logger %1").arg(words[1]));
    if (level) {
        bool sensorOk = false;
        bool valueOk = false;
        const int sensor = words[2].toInt(&sensorOk);
        const double value = words[3].toDouble(&valueOk);
        // Sensors are numbered from 1 on the command line, but holdReading takes the 0-based
        // index, hence sensor - 1.
        if (!sensorOk || sensor < 1 || sensor > logger->sensorCount())
            return error(QStringLiteral("no sensor %1").arg(words[2]));
        if (!valueOk)
            return error(QStringLiteral("not a number: %1").arg(words[3]));
        logger->holdReading(sensor - 1, value);
        return QStringLiteral("OK");
    }
    QStringList alarms;
    for (int j = 0; j < logger->sensorCount(); ++j)
        if (logger->sensorState(j) & 4)
            alarms << QString::number(j + 1);
    return QStringLiteral("STATE serial=%1 alarm=%2 relayB=%3 sensorAlarms=%4")
        .arg(logger->serialNumber())
        .arg(logger->systemAlarm())
        .arg(logger->relayB())
        .arg(alarms.join(QLatin1Char(',')));
}

ControlInput::ControlInput(int fd, LoggerLookup lookup, QObject* parent)
    : QObject(parent)
    , fd_(fd)
    , lookup_(std::move(lookup))
    , notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ControlInput::readable);
}

void ControlInput::readable() {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // At end of input or on a read error, the notifier is disabled so it stops firing. Any partial
    // line left in pending_ is never answered.
    if (n <= 0) {
        notifier_->setEnabled(false);
        return;
    }
    pending_.append(buffer, qsizetype(n));
    // One read may hold several lines, or only part of one. Each complete line is answered, and
    // the unfinished tail stays in pending_ until the next read.
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
        const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        const QByteArray reply = (RunControlCommand(line, lookup_) + QLatin1Char('\n')).toUtf8();
        // The flush makes each answer visible at once to a reader on the other end of a pipe.
        std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout);
        std::fflush(stdout);
    }
}

} // namespace sim
