#pragma once

#include "link/DeviceLink.h"
#include "sim/ScriptedResponder.h"
#include "sim/link/PtyFrameEndpoint.h"
#include "sim/link/TcpFrameServer.h"
#include "support/ScriptedWindowSystem.h"
#include "support/ShrunkTimings.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// A device link talking to a stand-in logger over a real transport: a TCP connection to a
// listener on 127.0.0.1, or serial channel 0 on a pseudo-terminal (COM 1 mapped to its slave).
struct LinkFixture {
    enum Transport { Tcp, Pty };

    explicit LinkFixture(Transport kind)
        : transport(kind) {}

    // Brings the channel up; false (with a failed QVERIFY) when it cannot.
    bool start() {
        if (transport == Tcp) {
            auto server = std::make_unique<sim::TcpFrameServer>(responder);
            if (!server->listen())
                return false;
            tcp = server.get();
            endpoint = std::move(server);
            return link.ConnectDeviceServer(0, QStringLiteral("127.0.0.1"), tcp->port(), 15) == 7;
        }
        auto pseudo = std::make_unique<sim::PtyFrameEndpoint>(responder);
        QString error;
        if (!pseudo->open(&error)) {
            qWarning() << error;
            return false;
        }
        pty = pseudo.get();
        endpoint = std::move(pseudo);
        if (!link.OpenSerialChannel(0, 1, 115200, &error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }

    quint8 isSerial() const { return transport == Pty ? 1 : 0; }
    sim::FrameLayer& layer() { return endpoint->layer(); }

    devlink::Result transact(QByteArray& request, int firstClear = 1,
                             devlink::Mode mode = devlink::BlockMode) {
        response = QByteArray(devlink::ResponseBufferSize, '\0');
        return link.LoggerTransaction(request, response, firstClear, mode, isSerial(), 0);
    }
    devlink::Result transact(quint8 command, devlink::Mode mode = devlink::BlockMode) {
        QByteArray request(devlink::RequestSize, '\0');
        request[0] = char(command);
        return transact(request, 1, mode);
    }

    // Bytes waiting at the server's end of the channel, not yet taken by a receive handler.
    qint64 waitingAtServer() const {
        if (transport == Tcp)
            return link.VCethernet(0)->bytesAvailable();
        return link.VCcomm(0)->bytesAvailable();
    }

    Transport transport;
    ScriptedResponder responder;
    ScriptedWindowSystem windows;
    devlink::DeviceLink link{windows, [this](int) { return pty ? pty->devicePath() : QString(); },
                             shrunkTimings()};
    std::unique_ptr<sim::FrameEndpoint> endpoint;
    sim::TcpFrameServer* tcp = nullptr;
    sim::PtyFrameEndpoint* pty = nullptr;
    QByteArray response;
};
