#pragma once

#include <QString>

#include <optional>

namespace station {

// What a person may do at the station; a higher role may do everything a lower one may.
enum class Role { Viewer = 1, Operator = 2, Administrator = 3 };

// "viewer", "operator", "administrator": the names in JSON and on the command line.
QString RoleName(Role role);
std::optional<Role> RoleFromName(const QString& name);
// The role kept in the database (Station_Users.SU_Role); nothing for a number no role has.
std::optional<Role> RoleFromNumber(int number);

// The logged-in person a request comes from.
struct Caller {
    QString user;
    Role role = Role::Viewer;
    QString address; // the browser's address (behind a proxy: the one the proxy names)
};

} // namespace station
