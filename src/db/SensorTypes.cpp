/*
 * Maps the database sensor type codes 0..20 to a kind and unit through the Types table, and
 * formats readings for operators. sensorTypeOf also sets the linear conversion to kelvin that
 * temperature types carry. valueText chooses between contact words and decimalText followed by the
 * unit.
 */
#include "db/SensorTypes.h"

#include <array>
#include <cmath>

namespace db {

namespace {

// By database sensor type 0..20: the units of the logger's type list, in its order after the
// compaction (the list's "4-20mA °C" is 0, its "4-20mA %RH" 1, its contacts 2, "4-20mA bar" 3 …).
struct Known {
    SensorKind kind;
    // The unit is a null-terminated UTF-16 text read with QString::fromUtf16; the contact's empty
    // literal gives an empty unit.
    const char16_t* unit;
};
constexpr std::array<Known, 21> Types = {{
    {SensorKind::Temperature, u"°C"}, // 0: 4-20 mA or probe
    {SensorKind::Measure, u"%RH"},    // 1
    {SensorKind::Contact, u""},       // 2
    {SensorKind::Measure, u"bar"},    // 3
    {SensorKind::Measure, u"mbar"},   // 4
    {SensorKind::Measure, u"psi"},    // 5
    {SensorKind::Measure, u"torr"},   // 6
    {SensorKind::Measure, u"Pa"},     // 7
    {SensorKind::Temperature, u"°F"}, // 8
    {SensorKind::Temperature, u"K"},  // 9
    {SensorKind::Measure, u"%CO"},    // 10
    {SensorKind::Measure, u"%CO2"},   // 11
    {SensorKind::Measure, u"%O2"},    // 12
    {SensorKind::Measure, u"%N2"},    // 13
    {SensorKind::Measure, u"%"},      // 14
    {SensorKind::Measure, u"lux"},    // 15
    {SensorKind::Measure, u"pH"},     // 16
    {SensorKind::Measure, u"ppm"},    // 17
    {SensorKind::Measure, u"kJ/mol"}, // 18
    {SensorKind::Measure, u"r/m"},    // 19
    {SensorKind::Measure, u"r/s"},    // 20
}};

constexpr int Fahrenheit = 8;
constexpr int Kelvin = 9;

} // namespace

SensorType sensorTypeOf(const QVariant& dbType) {
    bool ok = false;
    // A NULL, a non-numeric value or a code outside 0..20 returns the default: a measure with no
    // unit, scale 1 and offset 0.
    const int code = dbType.isNull() ? -1 : dbType.toInt(&ok);
    if (!ok || code < 0 || code >= int(Types.size()))
        return {};
    SensorType type{Types[size_t(code)].kind, QString::fromUtf16(Types[size_t(code)].unit)};
    if (code == Fahrenheit) {
        // For example, 212 °F gives 212·5/9 + (273.15 − 17.78) = 117.78 + 255.37 = 373.15 K.
        type.kelvinScale = 5.0 / 9.0;
        type.kelvinOffset = 273.15 - 32 * 5.0 / 9.0;
    } else if (type.kind == SensorKind::Temperature && code != Kelvin) {
        type.kelvinOffset = 273.15;
    }
    return type;
}

QString sensorKindKey(SensorKind kind) {
    switch (kind) {
    case SensorKind::Temperature:
        return QStringLiteral("temperature");
    case SensorKind::Contact:
        return QStringLiteral("contact");
    case SensorKind::Measure:
        break;
    }
    // Measure, and any value outside the three named kinds, falls through to "measure".
    return QStringLiteral("measure");
}

QString contactStateText(double value) {
    // The threshold of 0.5 counts a reading of 0.7 as open and 0.3 as closed.
    return value >= 0.5 ? QStringLiteral("Ανοιχτή") : QStringLiteral("Κλειστή");
}

QString decimalText(double value) {
    // Two decimals rounded half away from zero, then the zeros at the end dropped; never "-0".
    const double rounded = std::round(value * 100) / 100;
    QString text = QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text.replace(u'.', u',');
}

QString valueText(const QVariant& value, const SensorType& type) {
    bool ok = false;
    // A NULL leaves ok false, so it shows "—", as do NaN and infinities.
    const double v = value.isNull() ? 0 : value.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return QStringLiteral("—");
    if (type.kind == SensorKind::Contact)
        return contactStateText(v);
    // An unknown type has an empty unit, so only the bare number is shown.
    return type.unit.isEmpty() ? decimalText(v) : decimalText(v) + u' ' + type.unit;
}

} // namespace db
