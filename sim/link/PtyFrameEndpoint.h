#pragma once

#include "sim/link/FrameEndpoint.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace sim {

// A stand-in logger on a serial line: a pseudo-terminal whose slave device the server opens as
// its serial port. The endpoint holds the master side, and keeps a slave descriptor of its own
// open (in raw mode) so that the line stays up while the server closes and reopens its port.
class PtyFrameEndpoint final : public FrameEndpoint {
    Q_OBJECT

public:
    explicit PtyFrameEndpoint(FrameResponder& responder, QObject* parent = nullptr);
    ~PtyFrameEndpoint() override;

    // Creates a new pseudo-terminal (closing an earlier one). False, with the reason in *error,
    // when it cannot.
    bool open(QString* error = nullptr);
    void close();
    // The slave's device path, for the server's [Ports] mapping.
    QString devicePath() const { return devicePath_; }

    bool isConnected() const override { return master_ >= 0; }

protected:
    void writeOut(const QByteArray& bytes) override;
    void dropConnection() override;

private:
    void readMaster();
    void flushOutput();

    int master_ = -1;
    int slave_ = -1;
    QString devicePath_;
    QByteArray output_; // not yet taken by the master
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};

} // namespace sim
