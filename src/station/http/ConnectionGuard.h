#pragma once

#include "station/http/Reply.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>

namespace station {

// Watches one connection for what Qt's HTTP layer leaves to us: input that grows past the cap
// before a whole request is there, and a client too slow to send a whole request. Its readyRead
// slot is connected before Qt's, so it sees every byte first.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    struct Setup {
        qsizetype inputCap;
        std::chrono::milliseconds requestTimeout;
        QObject* httpLayer;                            // whose readyRead slot to cut off
        std::function<Reply(QTcpSocket*, bool)> reply; // an answer on this socket (closing it: true)
    };
    ConnectionGuard(QTcpSocket* socket, Setup setup);

    // Qt handed a whole request over: its input is spent, and no time runs while it is answered.
    void requestTaken();
    // Its answer went out: the next request's time begins.
    void answered();

private:
    void received();
    void expired();

    QTcpSocket* socket_;
    Setup setup_;
    QTimer timer_;
    qsizetype unanswered_ = 0; // input since the last whole request
    int open_ = 0;             // requests taken and not yet answered
};

} // namespace station
