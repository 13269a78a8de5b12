/*
 * Reads and checks the JSON body of a logger request into a RequestForm, and derives from a form
 * the details the audit trail keeps without the code. readRequestForm writes the arguments in the
 * same text form that requestDetails later reads back.
 */
#include "station/data/RequestForm.h"

#include <QJsonValue>

namespace station::data {

namespace {

// An integral JSON number within bounds.
bool integer(const QJsonValue& value, int low, int high, int* out) {
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // Fractions and out-of-range numbers are refused: for type, 3 and 3.0 pass while 3.5 and 4 do
    // not. A string such as "3" has already failed the isDouble test.
    if (d != double(qint64(d)) || d < low || d > high)
        return false;
    *out = int(d);
    return true;
}

} // namespace

QJsonObject requestDetails(const RequestForm& form) {
    QJsonObject details{{QStringLiteral("type"), form.type}};
    if (form.type == 1)
        details.insert(QStringLiteral("state"), form.arguments.toInt());
    else
        details.insert(QStringLiteral("on"), form.arguments.endsWith(u'1'));
    return details;
}

bool validSecurityCode(const QString& code) {
    if (code.size() < 4 || code.size() > 8)
        return false;
    for (QChar c : code) {
        // Only ASCII digits are taken, and leading zeros stay because the code is kept as text.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::variant<RequestForm, FormError> readRequestForm(const QJsonObject& body) {
    RequestForm form;
    const QJsonValue serial = body.value(QStringLiteral("serial"));
    // Checks go serial, type, code, then the fields of the type, so the first one that fails is
    // the reason reported.
    if (!serial.isString() || serial.toString().isEmpty())
        return FormError{QStringLiteral("serial")};
    form.serial = serial.toString();
    if (!integer(body.value(QStringLiteral("type")), 1, 3, &form.type))
        return FormError{QStringLiteral("type")};
    const QJsonValue code = body.value(QStringLiteral("code"));
    if (!code.isString() || !validSecurityCode(code.toString()))
        return FormError{QStringLiteral("code")};
    form.code = code.toString();
    const QJsonValue on = body.value(QStringLiteral("on"));
    switch (form.type) {
    case 1: {
        int state = 0;
        if (!integer(body.value(QStringLiteral("state")), 0, 9, &state))
            return FormError{QStringLiteral("state")};
        form.arguments = QString::number(state);
        break;
    }
    case 2:
        if (!on.isBool())
            return FormError{QStringLiteral("on")};
        form.arguments = on.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    // type is already limited to 1..3, so this branch is type 3; sensor 12 with on false gives the
    // arguments "12;0".
    default:
        if (!integer(body.value(QStringLiteral("sensor")), 1, 20, &form.sensor))
            return FormError{QStringLiteral("sensor")};
        if (!on.isBool())
            return FormError{QStringLiteral("on")};
        form.arguments =
            QString::number(form.sensor) + (on.toBool() ? QStringLiteral(";1") : QStringLiteral(";0"));
        break;
    }
    return form;
}

} // namespace station::data
