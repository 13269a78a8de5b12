#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

// Numbers of the settings image as the operator reads them: the pattern "###0.0#" of the settings
// editor's text boxes, and the limits at that precision, which the database copy keeps. The editor
// shows a limit with DisplayText and the database update stores AtDisplayPrecision of the same
// single, so the form and the database always agree.
namespace registry {

// |value| rounded half away from zero at maxDecimals decimal places, taken from its exact binary
// value, then written with at least one and at most maxDecimals decimals, without thousands
// separators, with `point` as the decimal separator. A value that rounds to zero has no minus sign.
// ("###0.0#" is maxDecimals 2.) value must be finite.
QString FormatDecimal(double value, int maxDecimals, QStringView point);

// An f32 value as a text box shows it: "###0.0#" with the locale's decimal separator (6.125 ->
// "6,13" in the Greek format, 0 -> "0,0"). A value that is not a number or infinite shows as an
// empty text.
QString DisplayText(double value, const QLocale& locale);

// A limit at display precision: the value shown with "###0.0#", read back as the nearest single.
// The database keeps limits at this precision. Values that are not finite are returned unchanged.
float AtDisplayPrecision(float value);

} // namespace registry
