/*
 * Reads typed numbers and fills the editor's form from a decoded settings image. It also supplies
 * the small rules the window applies: sensor row states, type lists, toggle looks, the clock box
 * and list entries. FillSettingsValues first sets the layout's disabled rows and the
 * locale-formatted design values, then overwrites the fields the layout uses from the decoded
 * image. ParseWhole is built on ParseDecimal, so both accept the same text.
 */
#include "editor/SettingsValues.h"

#include "codec/SettingsImage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace editor {

using namespace registry;

std::optional<double> ParseDecimal(QStringView text) {
    const QStringView t = text.trimmed();
    std::string ascii;
    bool separator = false;
    bool digit = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        // A sign counts only as the first character. '+' is dropped, and a sign anywhere else
        // makes the text no number.
        if (i == 0 && (c == '+' || c == '-')) {
            if (c == '-')
                ascii += '-';
        } else if (c >= '0' && c <= '9') {
            ascii += char(c);
            digit = true;
        } else if ((c == ',' || c == '.') && !separator) {
            ascii += '.';
            separator = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit)
        return std::nullopt;
    double value = 0;
    // from_chars must consume the whole text, and a value out of range for a double reports an
    // error, which gives no number.
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

std::optional<int> ParseWhole(QStringView text) {
    const std::optional<double> value = ParseDecimal(text);
    if (!value)
        return std::nullopt;
    double whole = std::round(*value); // halves away from zero ...
    // Examples: 2.5 gives 2 * round(1.25) = 2, 3.5 gives 2 * round(1.75) = 4, and -2.5 gives -2;
    // 2.6 keeps round's 3.
    if (std::fabs(*value - std::trunc(*value)) == 0.5)
        whole = 2 * std::round(*value / 2); // ... except that a half goes to the even neighbour
    // A value outside 16 bits gives no number rather than a clamped one.
    if (whole < -32768 || whole > 32767)
        return std::nullopt;
    return int(whole);
}

namespace {

// A schedule byte as a list position: 255 is the blank entry, v is entry v + 1.
int schedulePosition(quint8 b) {
    return b == ScheduleTimeNotSet ? 0 : b + 1;
}

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// An f32 shown in a text box; one that is not finite shows `fallback` instead.
QString shown(double value, double fallback, const QLocale& locale) {
    return DisplayText(std::isfinite(value) ? value : fallback, locale);
}

} // namespace

SettingsValues FillSettingsValues(Layout layout, const QString& model, QByteArrayView image,
                                  const QLocale& locale) {
    const ImageLayout& l = LayoutOffsets(layout);
    const SettingsImageView v = DecodeSettingsImage(image, layout, model);
    SettingsValues f;
    f.layout = layout;
    f.Combo10Count = l.powerModeCount;
    for (int j = l.sensorCount; j < FormSensors; ++j)
        f.sensors[size_t(j)].enabled = false;
    for (int n = l.voltageNameCount; n < int(f.voltageEnabled.size()); ++n)
        f.voltageEnabled[size_t(n)] = false;
    // The design values of the number fields in the operator's format too, so that a tab never
    // shows two decimal separators (rows out of use, readings of a type without them).
    for (SensorControls& c : f.sensors) {
        c.Text5 = DisplayText(0, locale);
        c.Text6 = DisplayText(0.5, locale);
        c.Text8 = DisplayText(0, locale);
        c.Text9 = DisplayText(100, locale);
    }

    for (int j = 0; j < l.sensorCount; ++j) {
        const SensorSettings& s = v.sensors[j];
        SensorControls& c = f.sensors[size_t(j)];
        c.Label44 = s.name;
        c.Label44Tag = s.nameTag;
        c.Combo1 = s.type;
        const bool maxUsed = s.flag(SensorRecord::FlagMaxUsed);
        const bool minUsed = s.flag(SensorRecord::FlagMinUsed);
        c.Text2 = maxUsed ? DisplayText(s.maxLimit, locale) : QString();
        c.Text3 = minUsed ? DisplayText(s.minLimit, locale) : QString();
        // A used minimum wins over a used maximum: with both flags set, the position is 2.
        c.Combo2 = minUsed ? 2 : maxUsed ? 1 : 0;
        c.Text4 = QString::number(s.recordingRate);
        c.Text5 = shown(s.deviation, 0, locale);
        c.Text6 = shown(s.hysteresis, 0.5, locale);
        c.Text7 = QString::number(s.outOfLimitsDelay);
        c.Check3 = s.flag(SensorRecord::FlagLogReturning);
        c.Check4 = s.flag(SensorRecord::FlagLogLeaving);
        c.Check1 = s.flag(SensorRecord::FlagMessages);
        // Only analog sensors read their 4 and 20 mA values; other types keep the design values
        // set above.
        if (s.analog) {
            c.Text8 = shown(s.readingAt(4), 0, locale);
            c.Text9 = shown(s.readingAt(20), 100, locale);
        }
        c.Check2 = s.flag(SensorRecord::FlagActive);
    }
    for (int n = 0; n < l.voltageNameCount; ++n) {
        f.Label83[size_t(n)] = v.voltageNames[n];
        f.Label83Tag[size_t(n)] = v.voltageNameTags[n];
    }
    f.Combo10 = v.powerMode;
    f.Text13 = QString::number(v.outageDelay);
    // The hours meaning fills Text10 and disables the ZQ-2 options. Otherwise Text10 is disabled
    // and the bypass byte picks the supply option, with 0 being the first one.
    if (v.bypassMeaning == BypassMeaning::Hours) {
        f.Text10 = QString::number(v.bypassHours());
        f.zq2Enabled = false;
    } else {
        f.Text10Enabled = false;
        f.Option1 = v.bypassByte == 0;
        f.Option2 = !f.Option1;
    }
    f.Check5 = {v.logPowerEvents(), v.powerMessages()};
    for (int k = 0; k < TelephoneCount; ++k)
        f.Text1[size_t(k)] = v.telephones[size_t(k)];
    f.Combo3 = v.ringCount - 2;
    // Each day has two periods. Period p of day d is form index k = 2 * d + p and reads four bytes
    // from ScheduleDayBytes * d + 4 * p; for example, day 1 period 1 is k = 3 at ScheduleDayBytes
    // + 4.
    for (int d = 0; d < ScheduleDays; ++d)
        for (int period = 0; period < 2; ++period) {
            const size_t k = size_t(2 * d + period);
            const size_t at = size_t(ScheduleDayBytes * d + 4 * period);
            f.Combo6[k] = schedulePosition(v.schedule[at]);
            f.Combo7[k] = schedulePosition(v.schedule[at + 1]);
            f.Combo8[k] = schedulePosition(v.schedule[at + 2]);
            f.Combo9[k] = schedulePosition(v.schedule[at + 3]);
        }
    f.Text14 = QString::number(v.systemNumber);
    f.Label66 = v.systemName;
    f.Label66Tag = v.systemNameTag;
    // The confirmation fields get the same code, so an unchanged form passes checkCode's equality
    // test.
    f.Text15 = {v.entryCode, v.entryCode};
    f.Text16 = {v.securityCode, v.securityCode};
    return f;
}

SensorRowState SensorRowStateOf(const SensorControls& row) {
    // A Combo1 value outside 0..255 is looked up as code 255.
    const quint8 code = row.Combo1 >= 0 && row.Combo1 <= 255 ? quint8(row.Combo1) : quint8(255);
    return {row.enabled, !IsContactType(code), row.enabled && !IsContactType(code),
            row.enabled && HasLoopReadings(code)};
}

QList<int> SensorTypeList(const SettingsValues& form, int j) {
    const ImageLayout& l = LayoutOffsets(form.layout);
    if (j < 0 || j >= l.sensorCount)
        return {};
    return SensorTypeCodes(l.isAnalog(j));
}

ToggleLook ToggleLookOf(ToggleKind kind, bool ticked) {
    const bool active = kind == ToggleKind::Active;
    if (ticked)
        return {active ? QStringLiteral("Ενεργό") : QStringLiteral("Ναι"), 128, 255, 128};
    return {active ? QStringLiteral("Ανενεργό") : QStringLiteral("Όχι"), 255, 0, 0};
}

void SetClockBox(SettingsValues& form, bool ticked, const QDateTime& now) {
    form.Check6 = ticked;
    if (!ticked)
        return;
    const QDate date = now.date();
    const QTime time = now.time();
    // The year is clamped to list positions 0..255, so a year outside 2000..2255 takes the nearest
    // end.
    form.Combo4 = {date.day() - 1, date.month() - 1, std::clamp(date.year() - 2000, 0, 255)};
    form.Combo5 = {time.hour(), time.minute()};
}

QStringList NumberEntries(int from, int to) {
    QStringList entries;
    for (int n = from; n <= to; ++n)
        entries.append(QString::number(n));
    return entries;
}

QStringList TwoDigitEntries(int from, int to, bool blank) {
    QStringList entries;
    if (blank)
        entries.append(QString());
    for (int n = from; n <= to; ++n)
        entries.append(twoDigits(n));
    return entries;
}

QString ScheduleText(int position) {
    return position == 0 ? QString() : twoDigits(position - 1);
}

QString KeptValueText(const QString& value) {
    return u'(' + value + u')';
}

QStringList PowerModeEntries(const SettingsValues& form) {
    QStringList entries;
    // Caps the list at the four existing texts, whatever Combo10Count says.
    for (int m = 0; m < std::min(form.Combo10Count, int(PowerModeTexts.size())); ++m)
        entries.append(PowerModeTexts[size_t(m)]);
    return entries;
}

} // namespace editor
