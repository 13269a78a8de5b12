#pragma once

#include "station/http/Reply.h"

#include <QPointer>
#include <QTcpSocket>

#include <functional>

namespace station {

// Where an answer goes, as the server sets it up for one request.
struct Reply::Channel {
    QPointer<QTcpSocket> socket;
    HeaderList headers;                     // on every answer: the security headers, Cache-Control
    bool closeAfter = false;                // the client asked to close, or the request was cut off
    bool headOnly = false;                  // HEAD: the head a GET would get, without its body
    std::function<void(int)> finished;      // the answer went out (with its status)
    std::function<QString()> databaseFault; // what keeps the database from opening now (503)
    enum class State { Fresh, Streaming, Done } state = State::Fresh;
};

// The reason phrase of a status code.
QByteArray StatusText(int status);

} // namespace station
