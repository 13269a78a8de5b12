/*
 * Pairs a scripted responder with a LinkedLogger over TCP or a pseudo-terminal, plus a scripted
 * window system.
 */
#pragma once

#include "sim/ScriptedResponder.h"
#include "support/ScriptedWindowSystem.h"
#include "support/TransportFixture.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <QTest>

// The link tests' stand-in: a scripted responder reached through a device link.
struct ScriptedLogger {
    ScriptedResponder responder;
};

// ScriptedLogger comes first among the bases, so responder is built before LinkedLogger receives
// it.
struct LinkFixture : ScriptedLogger, LinkedLogger {
    using Transport = transport::Kind;
    static constexpr transport::Kind Tcp = transport::Tcp;
    static constexpr transport::Kind Pty = transport::Pty;

    explicit LinkFixture(transport::Kind kind)
        : LinkedLogger(kind, responder) {}

    transport::Kind transport = kind;
    ScriptedWindowSystem windows;
};
