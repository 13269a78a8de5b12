#pragma once

#include "devlink/Channel.h"

#include <QSerialPort>

namespace devlink {

// A logger on a serial port of this computer (COM n mapped to a device path), with its own receive
// flag and buffer: the receive handler takes the waiting input into the buffer once `threshold`
// bytes wait, but only while the flag is clear; while it is set, further input stays in the port
// until the next transaction drops it.
class SerialChannel final : public Channel {
    Q_OBJECT

public:
    SerialChannel();

    QString label() const override;
    bool usable() const override { return port_.isOpen(); }
    bool prepare(int count) override;
    void expect(int count) override;
    void dropArrived() override { dataReady_ = false; }
    bool send(QByteArrayView bytes) override;
    bool answered(int) const override { return dataReady_; }
    QByteArray takeAnswer() override;
    void recover() override { reopen(); }

    // Closes the port if it is open, then sets the device, speed,N,8,1, no handshaking and the
    // buffers, opens it and drops DTR and RTS. False (and the reason in *error) when it cannot.
    bool open(const QString& devicePath, int comPort, int speed, QString* error = nullptr);
    // Closes and opens again with the last settings, errors ignored; true when it is open.
    bool reopen();
    // Closes the port, errors ignored.
    void close();

    int comPort() const { return comPort_; }
    const QSerialPort& port() const { return port_; }

    // The receive threshold: the handler takes the input once this many bytes wait.
    void setReceiveThreshold(int bytes);
    // Reads and drops whatever input waits.
    void discardInput();
    // The receive flag and what the handler took.
    bool dataReady() const { return dataReady_; }
    const QByteArray& received() const { return received_; }

    bool setTextMode(bool on) override;
    bool sendText(const QString& text) override;
    void expectText() override { dataReady_ = false; }
    bool collectText(QString& answer) override;
    int recordAnswerMs(const LinkTimings& timings) const override { return timings.recordAckSerialMs; }
    // What the handler took, as text.
    QString receivedText() const;

private:
    void onReadyRead();

    QSerialPort port_;
    QString devicePath_;
    int comPort_ = 0; // 0: never opened
    int speed_ = 0;
    int threshold_ = 1;
    bool dataReady_ = false;
    QByteArray received_;
};

} // namespace devlink
