#pragma once

#include "station/Roles.h"
#include "station/http/HttpRequest.h"

#include <QByteArray>
#include <QObject>

#include <functional>

namespace station {

// Who a request comes from, by its session cookie: the accounts' side of the server's checks.
class Authenticator {
public:
    enum class Verdict { LoggedIn, NoSession, Unavailable };
    struct Session {
        Verdict verdict = Verdict::NoSession;
        Caller caller;
        QByteArray csrf;
        QString reason; // why not: for the log
    };
    virtual ~Authenticator() = default;
    // Calls done on the receiver's thread: at once for a session known good, else later (the
    // sessions are in the database).
    virtual void identify(const HttpRequest& request, QObject* receiver,
                          std::function<void(Session)> done) = 0;
};

} // namespace station
