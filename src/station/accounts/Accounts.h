#pragma once

#include "station/StationContext.h"
#include "station/accounts/LoginThrottle.h"
#include "station/accounts/Sessions.h"
#include "station/http/HttpRequest.h"
#include "station/http/Reply.h"

namespace station {

class Router;

// Log-in and log-out, the session, and the administrators' user endpoints. A user name whose
// passwords fail too often is locked (Station_Login_Locks, on every station of the database) until
// its time is over or an administrator lifts it; an address that fails often gets slower answers,
// never a lock (LoginThrottle.h).
class Accounts {
public:
    Accounts(StationContext& context, SessionLimits sessions, ThrottleLimits throttle = {});

    Sessions& sessions() { return sessions_; }
    void addRoutes(Router& router);

private:
    void login(const HttpRequest& request, Reply reply);
    void logout(const HttpRequest& request, Reply reply);
    void listUsers(Reply reply);
    void addUser(const HttpRequest& request, Reply reply);
    void changeUser(const HttpRequest& request, Reply reply);
    void removeUser(const HttpRequest& request, Reply reply);
    void unlock(const HttpRequest& request, Reply reply);

    StationContext& context_;
    Sessions sessions_;
    ThrottleLimits limits_;
    AddressFailures addresses_; // on the event loop's thread
};

// A user name the station takes: 1 to 64 characters, no control characters, no blanks at either
// end. The reason when not.
QString UserNameFault(const QString& name);

// Adds a user on an open connection (the command line's --add-user and the endpoint), with the entry
// user-added of the one who adds it (`by`, from `address`) in the same transaction. The password is
// hashed here: call it off the event loop.
enum class AddUser { Added, Exists, Failed };
AddUser AddStationUser(db::DbConnection& conn, const QString& name, Role role, const QString& password,
                       const audit::Actor& by, const QString& address = {});

} // namespace station
