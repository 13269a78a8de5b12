/*
 * Translates roles to and from their text names and stored numbers through one table, so the three
 * lookups agree.
 */
#include "station/Roles.h"

namespace station {

namespace {

constexpr struct {
    Role role;
    const char* name;
} RoleNames[] = {
    {Role::Viewer, "viewer"},
    {Role::Operator, "operator"},
    {Role::Administrator, "administrator"},
};

} // namespace

QString RoleName(Role role) {
    for (const auto& r : RoleNames) {
        if (r.role == role)
            return QString::fromLatin1(r.name);
    }
    // A role value outside the table gives an empty name.
    return {};
}

std::optional<Role> RoleFromName(const QString& name) {
    for (const auto& r : RoleNames) {
        if (name == QLatin1String(r.name))
            return r.role;
    }
    return std::nullopt;
}

std::optional<Role> RoleFromNumber(int number) {
    for (const auto& r : RoleNames) {
        // Stored numbers are the enum values 1..3, so 0 or 4 give nothing.
        if (int(r.role) == number)
            return r.role;
    }
    return std::nullopt;
}

} // namespace station
