#include "devlink/SerialChannel.h"

#include "codec/CodePage1253.h"
#include "devlink/LinkLog.h"

namespace devlink {

SerialChannel::SerialChannel() {
    connect(&port_, &QSerialPort::readyRead, this, &SerialChannel::onReadyRead);
    // The other end went away (a pty whose master closed reports ReadError again and again while
    // the port stays open; an unplugged adapter ResourceError): close the port.
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
            qCWarning(lcLink) << label() << "lost:" << port_.errorString();
            if (port_.isOpen())
                port_.close();
            port_.clearError();
        }
    });
}

QString SerialChannel::label() const {
    return QStringLiteral("COM%1").arg(comPort_);
}

bool SerialChannel::open(const QString& devicePath, int comPort, int speed, QString* error) {
    devicePath_ = devicePath;
    comPort_ = comPort;
    speed_ = speed;
    // 1. Close the port if it is open.
    if (port_.isOpen())
        port_.close();
    port_.clearError();
    // 2. The port: COM n through its device path.
    port_.setPortName(devicePath);
    // 3. Line settings: speed, no parity, 8 data bits, 1 stop bit.
    port_.setBaudRate(speed);
    port_.setParity(QSerialPort::NoParity);
    port_.setDataBits(QSerialPort::Data8);
    port_.setStopBits(QSerialPort::OneStop);
    // 4. No handshaking. DTR is dropped right after opening (step 7): Qt drives the modem lines
    // of an open port only. No end-of-file character: the port is opened in raw, non-canonical
    // mode, where the tty driver knows none.
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // 5. Input buffer 1024 bytes: Qt's read buffer (beyond it input waits in the kernel's tty
    // queue). Raw byte input is the only input Qt has. Read length: the receive handler takes
    // everything waiting in one read.
    port_.setReadBufferSize(1024);
    // 6. NUL bytes: raw mode passes every byte value unchanged. Output buffer 512 bytes: Qt has no
    // such setting; its write buffer grows as needed and the kernel's tty queue takes the output.
    // RTS is dropped with DTR after opening.
    // 7. Open.
    dataReady_ = false;
    if (!port_.open(QIODevice::ReadWrite)) {
        if (error)
            *error = port_.errorString();
        qCWarning(lcLink) << label() << "cannot be opened:" << devicePath << port_.errorString();
        port_.clearError();
        return false;
    }
    // A pseudo-terminal has no modem lines: the calls fail with UnsupportedOperationError and the
    // port keeps working.
    if (!port_.setDataTerminalReady(false))
        port_.clearError();
    if (!port_.setRequestToSend(false))
        port_.clearError();
    return true;
}

bool SerialChannel::reopen() {
    close();
    if (comPort_ == 0)
        return false;
    return open(devicePath_, comPort_, speed_);
}

void SerialChannel::close() {
    if (port_.isOpen())
        port_.close();
    port_.clearError();
    dataReady_ = false;
}

void SerialChannel::setReceiveThreshold(int bytes) {
    threshold_ = qMax(1, bytes);
}

void SerialChannel::discardInput() {
    if (!port_.isOpen())
        return;
    port_.readAll();
    if (!port_.clear(QSerialPort::Input))
        port_.clearError();
}

bool SerialChannel::prepare(int count) {
    if (!usable())
        return false;
    setReceiveThreshold(count);
    discardInput();
    dataReady_ = false;
    return true;
}

void SerialChannel::expect(int count) {
    setReceiveThreshold(count);
}

bool SerialChannel::send(QByteArrayView bytes) {
    return port_.isOpen() && port_.write(bytes.data(), bytes.size()) == bytes.size();
}

QByteArray SerialChannel::takeAnswer() {
    dataReady_ = false;
    return received_;
}

void SerialChannel::onReadyRead() {
    if (dataReady_ || port_.bytesAvailable() < threshold_)
        return; // the input stays in the port until it is complete, or the next transaction drops it
    received_ = port_.readAll();
    dataReady_ = true;
}

bool SerialChannel::setTextMode(bool on) {
    if (on)
        threshold_ = 1;
    const bool done = port_.setFlowControl(on ? QSerialPort::SoftwareControl : QSerialPort::NoFlowControl);
    if (!done)
        port_.clearError();
    return done;
}

bool SerialChannel::sendText(const QString& text) {
    if (!send(base::ToCp1253(text)))
        return false;
    port_.flush(); // handed to the line at once: a text may be the last thing before the port closes
    return true;
}

bool SerialChannel::collectText(QString& answer) {
    if (!dataReady_)
        return false;
    answer = receivedText();
    return true;
}

QString SerialChannel::receivedText() const {
    return base::FromCp1253(received_);
}

} // namespace devlink
