#pragma once

#include "devlink/DeviceLink.h"
#include "devlink/SerialChannel.h"
#include "devlink/TcpChannel.h"
#include "sim/link/PtyFrameEndpoint.h"
#include "sim/link/TcpFrameServer.h"
#include "support/ShrunkTimings.h"

#include <QMap>

#include <memory>

// The one way the tests reach a stand-in logger, as the server reaches a real one: a TCP listener
// on 127.0.0.1 (a device server) or a pseudo-terminal (a serial line), over a frame responder.
namespace transport {

enum Kind { Tcp, Pty };

// A stand-in logger's endpoint and where the server finds it.
struct Endpoint {
    Kind kind = Tcp;
    std::unique_ptr<sim::FrameEndpoint> endpoint;
    sim::TcpFrameServer* tcp = nullptr;
    sim::PtyFrameEndpoint* pty = nullptr;
    quint16 tcpPort = 0; // Tcp: the device server port
    QString ptyPath;     // Pty: the device path the server opens

    sim::FrameLayer& layer() { return endpoint->layer(); }
    // The Systems_Info address of a logger there: "127.0.0.1:<port>-115200" or "<com>-115200".
    QString address(int comPort) const;
};

// Opens an endpoint for the responder; nothing (with the reason in *error) when it cannot.
std::unique_ptr<Endpoint> Open(Kind kind, sim::FrameResponder& responder, QString* error = nullptr);

} // namespace transport

// A device link with channel 0 talking to one stand-in logger (COM 1 on a pseudo-terminal, or TCP
// channel 0 connected to the listener), with shrunk time constants.
struct LinkedLogger {
    LinkedLogger(transport::Kind kind, sim::FrameResponder& responder)
        : kind(kind)
        , responder_(responder) {}

    // Brings the endpoint and channel 0 up; false when it cannot.
    bool start();

    quint8 isSerial() const { return kind == transport::Pty ? 1 : 0; }
    sim::FrameLayer& layer() { return peer->layer(); }
    devlink::Channel& channel() const;

    devlink::Result transact(QByteArray& request, int firstClear = 1,
                             devlink::Mode mode = devlink::BlockMode);
    devlink::Result transact(quint8 command, devlink::Mode mode = devlink::BlockMode);

    // Bytes waiting at the server's end of the channel, not yet taken by a receive handler.
    qint64 waitingAtServer() const;

    transport::Kind kind;
    std::unique_ptr<transport::Endpoint> peer;
    devlink::DeviceLink link{[this](int) { return peer && peer->pty ? peer->ptyPath : QString(); },
                             shrunkTimings()};
    QByteArray response;

private:
    sim::FrameResponder& responder_;
};
