/*
 * Formats numbers for the settings editor and brings limits to the precision it shows.
 * FormatDecimal works on the exact decimal expansion of the double and rounds it digit by digit.
 * DisplayText and AtDisplayPrecision both call it with two decimals. DisplayText shows the value
 * with the locale's separator, and AtDisplayPrecision reads that same text back as a single.
 */
#include "codec/Limits.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace registry {

QString FormatDecimal(double value, int maxDecimals, QStringView point) {
    // The exact decimal expansion: a double has at most 1074 digits after the point.
    std::array<char, 1500> buffer;
    // With 1100 decimals the text always reaches past the exact digits, so the digit after the
    // kept ones always exists.
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                   std::chars_format::fixed, 1100)
                         .ptr;
    const std::string exact(buffer.data(), end);
    const size_t dot = exact.find('.');
    // The integer digits and the kept decimals as one digit string, then half away from zero.
    std::string digits = exact.substr(0, dot) + exact.substr(dot + 1, size_t(maxDecimals));
    // Only the first dropped digit decides: 5 or more rounds up, which is away from zero because
    // the sign was taken off. E.g. 6.125 at 2 decimals gives digits "612", the next digit is 5,
    // and the result is "613".
    if (exact[dot + 1 + size_t(maxDecimals)] >= '5') {
        size_t i = digits.size();
        // A carry runs through trailing nines; e.g. digits "999" become "000" and then "1000".
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    std::string fraction = digits.substr(digits.size() - size_t(maxDecimals));
    const std::string integer = digits.substr(0, digits.size() - size_t(maxDecimals));
    // Trailing zeros are removed but one decimal stays, so 10 shows as "10.0".
    while (fraction.size() > 1 && fraction.back() == '0')
        fraction.pop_back();
    const bool zero = integer.find_first_not_of('0') == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    QString text = std::signbit(value) && !zero ? QStringLiteral("-") : QString();
    return text + QString::fromLatin1(integer) + point.toString() + QString::fromLatin1(fraction);
}

QString DisplayText(double value, const QLocale& locale) {
    if (!std::isfinite(value))
        return {};
    return FormatDecimal(value, 2, locale.decimalPoint());
}

float AtDisplayPrecision(float value) {
    if (!std::isfinite(value))
        return value;
    const std::string text = FormatDecimal(value, 2, u".").toStdString();
    float shown = value;
    // from_chars rounds to the nearest float; e.g. 6.125f becomes "6.13" and then the single
    // nearest 6.13.
    std::from_chars(text.data(), text.data() + text.size(), shown);
    return shown;
}

} // namespace registry
