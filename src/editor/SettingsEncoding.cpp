/*
 * Builds a new logger settings image from the editor's form values. The image starts zero-filled.
 * Each form field is parsed with a fallback default and written at the offset LayoutOffsets gives
 * for the layout, and each sensor is written through writeSensor. Bytes the form does not cover
 * are copied from the image read from the logger, and FinishSettingsImage completes the image
 * last.
 */
#include "editor/SettingsEncoding.h"

#include "codec/Names.h"
#include "codec/ValueDecoders.h"

namespace editor {

using namespace registry;

namespace {

double decimalOr(const QString& text, double fallback) {
    // Text that does not parse as a decimal gives the fallback; an empty field does the same.
    return ParseDecimal(text).value_or(fallback);
}

int wholeOr(const QString& text, int fallback) {
    return ParseWhole(text).value_or(fallback);
}

// A schedule list position as its byte: the blank entry is 255, entry n the value n - 1.
int scheduleByte(int position) {
    return position == 0 ? ScheduleTimeNotSet : position - 1;
}

void writeName(QByteArray& image, qsizetype offset, const QString& tag) {
    const QByteArray bytes = NameTagBytes(tag);
    // Writes exactly as many bytes as NameTagBytes returns. Any slot bytes beyond them keep what
    // the image already holds, which is 0 in a fresh image.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        WriteByte(image, offset + i, quint8(bytes[i]));
}

quint8 sensorFlags(const SensorControls& c) {
    // For a contact type, the max and min flags come from the contact-alarm choice: Combo2 1 sets
    // max, 2 sets min, and anything else sets neither. Other types set a flag when its limit text
    // is non-empty.
    const bool contact = IsContactType(quint8(c.Combo1));
    quint8 flags = 0;
    auto set = [&](bool on, int bit) {
        if (on)
            flags = SetBit(flags, bit);
    };
    set(c.Check2, SensorRecord::FlagActive);
    set(contact ? c.Combo2 == 1 : !c.Text2.isEmpty(), SensorRecord::FlagMaxUsed);
    set(contact ? c.Combo2 == 2 : !c.Text3.isEmpty(), SensorRecord::FlagMinUsed);
    set(c.Check4, SensorRecord::FlagLogLeaving);
    set(c.Check3, SensorRecord::FlagLogReturning);
    set(c.Check1, SensorRecord::FlagMessages);
    return flags;
}

void writeSensor(QByteArray& image, const ImageLayout& l, int j, const SensorControls& c) {
    if (l.isAnalog(j)) {
        const int b = l.analogBlock(j);
        const double r4 = decimalOr(c.Text8, 0);
        const double r20 = decimalOr(c.Text9, 100);
        // Scales the 4–20 mA span into offset and slope so that offset + slope × mA gives the
        // reading. Example with the defaults 0 and 100: slope = 100/16 = 6.25 and offset = 0 − 4 ×
        // 6.25 = −25, so 4 mA reads 0 and 20 mA reads 100.
        const double slope = (r20 - r4) / 16;
        WriteByte(image, b + AnalogBlock::Type, c.Combo1);
        WriteFloat32(image, b + AnalogBlock::Offset, r4 - 4 * slope);
        WriteFloat32(image, b + AnalogBlock::Slope, slope);
    } else {
        // Digital inputs keep only their type byte here; the type code is the same Combo1 code the
        // analog case writes.
        WriteByte(image, l.digitalType(j), c.Combo1);
    }
    const int r = l.sensorRecord(j);
    WriteByte(image, r + SensorRecord::Flags, sensorFlags(c));
    WriteFloat32(image, r + SensorRecord::MaxLimit, decimalOr(c.Text2, 100));
    WriteFloat32(image, r + SensorRecord::MinLimit, decimalOr(c.Text3, 0));
    WriteFloat32(image, r + SensorRecord::Deviation, decimalOr(c.Text5, 0));
    WriteFloat32(image, r + SensorRecord::Hysteresis, decimalOr(c.Text6, 0.5));
    devlink::WriteU16(image, r + SensorRecord::OutOfLimitsDelay, wholeOr(c.Text7, 60));
    devlink::WriteU16(image, r + SensorRecord::RecordingRate, wholeOr(c.Text4, 15));
    writeName(image, l.sensorName(j), c.Label44Tag);
}

} // namespace

QByteArray EncodeSettingsImage(const SettingsValues& form, QByteArrayView readImage, Layout layout,
                               const QString& softwareVersion) {
    const ImageLayout& l = LayoutOffsets(layout);
    QByteArray image(ImageSize, '\0');

    // Bit 0 logs power events (Check5[0]) and bit 1 sends power messages (Check5[1]); for example
    // both ticked gives 3.
    WriteByte(image, l.powerFlags, (form.Check5[0] ? 1 : 0) | (form.Check5[1] ? 2 : 0));
    devlink::WriteU16(image, l.outageDelay, wholeOr(form.Text13, 10));
    const bool bypassHours = layout == Layout::EightSensor || form.Text10Enabled;
    // The same byte holds either the bypass duration (default 1) or the ZQ-2 supply choice, as in
    // the form. Eight-sensor loggers always take the duration.
    WriteByte(image, l.bypassByte, bypassHours ? wholeOr(form.Text10, 1) : form.Option1 ? 0 : 1);
    WriteByte(image, l.powerMode, form.Combo10);
    for (int d = 0; d < ScheduleDays; ++d)
        for (int period = 0; period < 2; ++period) {
            const size_t k = size_t(2 * d + period);
            // Each day holds two periods of four bytes: start hour, start minute, end hour and end
            // minute. Example: d = 3, period 1 gives k = 7 and bytes at scheduleDay(3) + 4 to + 7.
            const int at = l.scheduleDay(d) + 4 * period;
            WriteByte(image, at, scheduleByte(form.Combo6[k]));
            WriteByte(image, at + 1, scheduleByte(form.Combo7[k]));
            WriteByte(image, at + 2, scheduleByte(form.Combo8[k]));
            WriteByte(image, at + 3, scheduleByte(form.Combo9[k]));
        }
    // The ring-count list starts at 2 rings, so position 0 is written as 2.
    WriteByte(image, l.ringCount, form.Combo3 + 2);
    WriteByte(image, l.systemNumber, wholeOr(form.Text14, 0));
    // Only the first of each code's two form copies is written.
    WriteTextField(image, l.securityCode, CodeFieldSize, form.Text16[0]);
    WriteTextField(image, l.entryCode, CodeFieldSize, form.Text15[0]);
    for (int j = 0; j < l.sensorCount; ++j)
        writeSensor(image, l, j, form.sensors[size_t(j)]);
    for (int k = 0; k < TelephoneCount; ++k)
        WriteTextField(image, l.telephone(k), TelephoneFieldSize, form.Text1[size_t(k)]);
    for (int n = 0; n < l.voltageNameCount; ++n)
        writeName(image, l.voltageName(n), form.Label83Tag[size_t(n)]);
    writeName(image, l.systemName, form.Label66Tag);
    // Negative entries in carriedBytes are skipped, and each other offset is copied unchanged from
    // the read image.
    for (const int carried : l.carriedBytes)
        if (carried >= 0)
            WriteByte(image, carried, devlink::ByteAt(readImage, carried));

    // Runs last, so the mirrors and the checksum cover every byte written above.
    FinishSettingsImage(image, layout, softwareVersion);
    return image;
}

} // namespace editor
