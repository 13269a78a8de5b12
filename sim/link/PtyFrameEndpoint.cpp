/*
 * Simulates a serial line with a POSIX pseudo-terminal. open builds the master and slave pair,
 * puts the slave in raw mode, makes the master non-blocking and attaches notifiers. readMaster
 * drains each read notification into one handleInput call. writeOut appends to output_, which
 * flushOutput pushes as far as the master will take it. close removes the notifiers before closing
 * the descriptors.
 */
#include "sim/link/PtyFrameEndpoint.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

PtyFrameEndpoint::PtyFrameEndpoint(FrameResponder& responder, QObject* parent)
    : FrameEndpoint(responder, parent) {}

PtyFrameEndpoint::~PtyFrameEndpoint() {
    close();
}

bool PtyFrameEndpoint::open(QString* error) {
    close();
    // Formats errno before close() runs, since closing can change it.
    const auto fail = [&](const char* step) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(step),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        close();
        return false;
    };
    // O_NOCTTY keeps the pair from becoming this process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        return fail("posix_openpt");
    if (grantpt(master_) != 0)
        return fail("grantpt");
    if (unlockpt(master_) != 0)
        return fail("unlockpt");
    const char* name = ptsname(master_);
    if (!name)
        return fail("ptsname");
    devicePath_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0)
        return fail("open slave");
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0)
        return fail("tcgetattr");
    // No echo, line editing or byte translation, so frames pass unchanged in both directions.
    cfmakeraw(&raw);
    if (tcsetattr(slave_, TCSANOW, &raw) != 0)
        return fail("tcsetattr");
    const int flags = fcntl(master_, F_GETFL);
    // Non-blocking, so the read and write loops end on EAGAIN instead of stalling the event loop.
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");
    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &PtyFrameEndpoint::readMaster);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    // Enabled only while output waits; a writable master would otherwise signal continuously.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PtyFrameEndpoint::flushOutput);
    resetLine();
    return true;
}

void PtyFrameEndpoint::close() {
    // The notifiers go first so none watches a closed descriptor.
    readNotifier_.reset();
    writeNotifier_.reset();
    output_.clear();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = -1;
    slave_ = -1;
}

void PtyFrameEndpoint::readMaster() {
    QByteArray input;
    char chunk[512];
    for (;;) {
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got > 0) {
            input.append(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read
    }
    if (!input.isEmpty())
        handleInput(input);
}

void PtyFrameEndpoint::writeOut(const QByteArray& bytes) {
    if (master_ < 0)
        return;
    output_ += bytes;
    flushOutput();
}

void PtyFrameEndpoint::flushOutput() {
    while (master_ >= 0 && !output_.isEmpty()) {
        // Partial writes are kept: whatever the master took is removed and the rest retried.
        const ssize_t put = ::write(master_, output_.constData(), size_t(output_.size()));
        if (put > 0) {
            output_.remove(0, put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        break; // the line is full: go on when the master can take more
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(!output_.isEmpty());
}

void PtyFrameEndpoint::dropConnection() {
    // Let the bytes already written reach the server's side first, then hang up.
    if (master_ >= 0)
        tcdrain(master_);
    // close sets master_ to -1, so isConnected turns false.
    close();
}

} // namespace sim
