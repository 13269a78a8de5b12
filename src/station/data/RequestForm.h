#pragma once

#include <QJsonObject>
#include <QString>

#include <variant>

namespace station::data {

// A request to a logger as the server carries it out from a Terminal_Requests row.
struct RequestForm {
    QString serial;
    int type = 0;      // 1 system alarm, 2 relay B, 3 a sensor's alarm
    int sensor = 0;    // type 3
    QString arguments; // what follows the code in the attributes: "5", "1", "12;0"
    QString code;      // the system's security code; never logged, never stored beyond the row

    // The attributes the server parses: the code, ";", then the arguments.
    QString attributes() const { return code + u';' + arguments; }
};

// What was wrong with a request body: the parameter, for the log.
struct FormError {
    QString reason;
};

// The body of POST /api/requests read and checked: type 1 {"serial","type":1,"code","state":0..9},
// type 2 {"serial","type":2,"code","on":bool}, type 3 {"serial","type":3,"code","sensor":1..20,"on":bool};
// the code 4 to 8 digits.
std::variant<RequestForm, FormError> readRequestForm(const QJsonObject& body);

// What the operator asked for, as the audit trail keeps it: the type and the arguments, never the
// code: {"type":1,"state"}, {"type":2,"on"}, {"type":3,"on"} (the sensor is the entry's own field).
QJsonObject requestDetails(const RequestForm& form);

// A security code as the loggers take it: 4 to 8 decimal digits.
bool validSecurityCode(const QString& code);

} // namespace station::data
