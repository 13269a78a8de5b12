#pragma once

#include "codec/Limits.h"
#include "codec/SettingsImageLayout.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

// The values of the settings editor's controls, by the controls' own names, and how an image fills
// them. The editor window only shows these values and collects the operator's changes; validation
// (SettingsValidation.h) and encoding (SettingsEncoding.h) read them back.
//
// Numbers in text boxes are shown with the pattern "###0.0#" (codec/Limits.h) and read back
// accepting a decimal comma or a decimal point.
namespace editor {

// ---- Numbers as text ----

// A number typed by the operator: blanks around it, an optional sign, and digits with at most one
// decimal separator, a comma or a point ("12,5", "12.5", ",5" and "5," are numbers). No thousands
// separators ("1.638,3" is no number), no exponent; empty is no number.
std::optional<double> ParseDecimal(QStringView text);

// A whole-number field: the number typed, rounded to the nearest integer with halves going to the
// even neighbour, when that integer fits 16 bits (-32768..32767); otherwise no number.
std::optional<int> ParseWhole(QStringView text);

// ---- The form ----

inline constexpr int FormSensors = 20;
inline constexpr int SchedulePeriods = 2 * registry::ScheduleDays; // k = 2 * day + period

// The question of the editor's OK, asked before any new settings are written (Yes/No, warning).
inline const QString ConfirmChangeCaption = QStringLiteral("Αλλαγή ρυθμίσεων συστήματος");
inline const QString ConfirmChangeQuestion =
    QStringLiteral("Προσοχή! Πρόκειται να αλλάξετε τις ρυθμίσεις του συστήματος.\r\nΘέλετε να συνεχίσετε ?");

// The entries of the power-monitoring list Combo10 (the eight-sensor layout offers the first two),
// of a contact's alarm list Combo2, and the captions of the ZQ-2 supply options Option1, Option2.
inline const std::array<QString, 4> PowerModeTexts = {QStringLiteral("Μόνο Τάση Τροφοδοσίας"),
                                                      QStringLiteral("1 Τάσης"), QStringLiteral("2 Τάσεων"),
                                                      QStringLiteral("3 Τάσεων")};
inline const std::array<QString, 3> ContactAlarmTexts = {QStringLiteral("Καμία"), QStringLiteral("Ανοιχτή"),
                                                         QStringLiteral("Κλειστή")};
inline const std::array<QString, 2> Zq2SupplyTexts = {QStringLiteral("  5 V"), QStringLiteral("12 V")};

// The controls of one row of the sensor table (index j = sensor number - 1).
struct SensorControls {
    bool enabled = true;                   // every control of the row, its caption Label8(j) included
    QString Label44;                       // point name: caption (and tooltip)
    QString Label44Tag;                    // point name: name tag
    int Combo1 = 0;                        // the selected type code (the item data of the selected entry)
    QString Text2;                         // maximum limit; empty: not in use
    QString Text3;                         // minimum limit; empty: not in use
    QString Text4;                         // recording rate
    QString Text5 = QStringLiteral("0");   // deviation
    QString Text6 = QStringLiteral("0.5"); // limit hysteresis
    QString Text7 = QStringLiteral("60");  // out-of-limits delay
    QString Text8 = QStringLiteral("0");   // reading at 4 mA
    QString Text9 = QStringLiteral("100"); // reading at 20 mA
    int Combo2 = 0;      // contact alarm: 0 "Καμία", 1 "Ανοιχτή", 2 "Κλειστή"
    bool Check1 = true;  // create messages
    bool Check2 = false; // "Ενεργό" (active)
    bool Check3 = true;  // log an event on returning within the limits ("Εντός")
    bool Check4 = true;  // log an event on leaving the limits ("Εκτός")

    bool operator==(const SensorControls&) const = default;
};

// The editor's controls. The defaults are the design values of a freshly loaded editor with the
// clock box Check6 ticked (the read-in ticks it before the image fills the form).
struct SettingsValues {
    // The layout the form was filled for: which rows are digital inputs, which rows are in use.
    registry::Layout layout = registry::Layout::TwentySensor;
    std::array<SensorControls, FormSensors> sensors;

    std::array<QString, registry::TelephoneCount> Text1; // notification telephones
    QString Text10;                                      // bypass duration in hours
    bool Text10Enabled = true;                           // with its caption Label43(1)
    QString Text13;                                      // outage delay
    QString Text14;                                      // system number
    std::array<QString, 2> Text15;                       // entry code and its confirmation
    std::array<QString, 2> Text16;                       // security code and its confirmation

    int Combo3 = 0;              // ring count list position: rings - 2
    std::array<int, 3> Combo4{}; // clock day, month, year positions: day - 1, month - 1, year - 2000
    std::array<int, 2> Combo5{}; // clock hour and minute positions: hour, minute
    // Schedule lists, position 0 blank, position n the value n - 1: start hour, start minute, end
    // hour, end minute of period k.
    std::array<int, SchedulePeriods> Combo6{};
    std::array<int, SchedulePeriods> Combo7{};
    std::array<int, SchedulePeriods> Combo8{};
    std::array<int, SchedulePeriods> Combo9{};
    int Combo10 = 0;      // power-monitoring mode: list position
    int Combo10Count = 4; // entries of that list: 4 (twenty-sensor) or 2 (eight-sensor)

    std::array<bool, 2> Check5{true, true}; // log power events, create power messages
    bool Check6 = true;                     // set the logger clock from the computer's clock

    bool Option1 = true;    // ZQ-2 selector supply "  5 V"
    bool Option2 = false;   // ZQ-2 selector supply "12 V"
    bool zq2Enabled = true; // Option1, Option2 and their caption Label43(0)

    QString Label66;                   // system name: caption
    QString Label66Tag;                // system name: name tag
    std::array<QString, 3> Label83;    // voltage names: captions
    std::array<QString, 3> Label83Tag; // voltage names: name tags
    // Voltage v's name and its caption ("Τάση 2" Label80, "Τάση 3" Label81 for v = 1, 2).
    std::array<bool, 3> voltageEnabled{true, true, true};

    bool operator==(const SettingsValues&) const = default;
};

// The editor filled from a 4096-byte image of the layout, as the read-in shows it. The model text
// decides what byte 611 of the twenty-sensor layout means. The eight-sensor layout disables sensors
// 9..20, the ZQ-2 options and voltages 2 and 3, which keep their design values; the design values
// of number fields ("0", "0.5", "100") are shown in the locale's format like every number read.
//
// Values the controls cannot show never make the fill fail:
// - A type code, a power-monitoring mode, a ring count or a schedule byte outside its list stays in
//   the form as it is (Combo1 = the code, Combo10 = the mode, Combo3 = count - 2, Combo6..9 = byte
//   + 1); the window shows such a list with no entry selected, and the value is written back
//   unchanged unless the operator picks an entry. The checks treat a kept type code as a 4-20 mA
//   type (limits and readings checked) and compare a kept schedule value by its value.
// - An f32 that is not a number or infinite (exponent 255) shows the value an empty field is
//   written as: deviation "0,0", hysteresis "0,5", readings "0,0" and "100,0"; a limit shows empty,
//   that is not in use (a limit that can never be crossed).
// - A u16 above 32767 shows as 32767; a bypass byte 0 shows as "1".
SettingsValues FillSettingsValues(registry::Layout layout, const QString& model, QByteArrayView image,
                                  const QLocale& locale);

// ---- The form's rules ----

// The editor's tabs, in order.
enum class SettingsTab { Telephone, Identifiers, Codes, Sensors, DateTime, Mains };
inline constexpr int SettingsTabCount = 6;

// What the controls of a sensor row allow, from the row's type code: the item data of the selected
// type entry, or the code kept from the image when the list shows none (treated like a 4-20 mA type,
// as the checks treat it). A row that is not in use has every control disabled.
struct SensorRowState {
    bool enabled;          // every control of the row and its caption Label8(j)
    bool limitsShown;      // Text2 and Text3 shown and Combo2 hidden; contacts the other way round
    bool deviationEnabled; // Text5 and Text6: not for contacts
    bool readingsEnabled;  // Text8 and Text9: not for the temperature probe and the contacts
};
SensorRowState SensorRowStateOf(const SensorControls& row);

// The type codes row j's type list offers, in list order: the digital inputs 2, 3 and 4, the analog
// inputs 0..22; a row the layout does not use offers none.
QList<int> SensorTypeList(const SettingsValues& form, int j);

// The caption and colour of a toggle button: ticked "Ναι" on light green, not ticked "Όχι" on red;
// the active toggle Check2 says "Ενεργό" and "Ανενεργό" instead.
struct ToggleLook {
    QString caption;
    int red = 0;
    int green = 0;
    int blue = 0;
};
enum class ToggleKind { YesNo, Active };
ToggleLook ToggleLookOf(ToggleKind kind, bool ticked);

// The clock box Check6. Ticking it sets the five clock lists from the computer's clock `now`
// (positions day - 1, month - 1, year - 2000, hour, minute; a year outside 2000..2255 takes the
// nearest end of the list); un-ticking it leaves the lists as they are.
void SetClockBox(SettingsValues& form, bool ticked, const QDateTime& now);
// The clock lists Combo4 and Combo5 can be changed only while the box is not ticked.
inline bool ClockListsEnabled(const SettingsValues& form) {
    return !form.Check6;
}
// Opening the date-and-time tab with the box ticked takes the computer's clock again.
inline bool ClockFollowsTab(const SettingsValues& form, int tab) {
    return tab == int(SettingsTab::DateTime) && form.Check6;
}

// The entries of the editor's value lists, which the settings file names too: the numbers from..to
// as they are, or in two digits after a blank entry when `blank` (the schedule lists), and the
// power-monitoring entries the form's layout offers.
QStringList NumberEntries(int from, int to);
QStringList TwoDigitEntries(int from, int to, bool blank);
QStringList PowerModeEntries(const SettingsValues& form);

// A schedule list's position as its entries write it: blank for position 0, the value
// (position - 1) in two digits otherwise, entry or not.
QString ScheduleText(int position);

// What a list shows for a value kept from the image that none of its entries shows: the value in
// brackets, with a tip, so that it is seen and not taken for an entry (the checks still refuse it
// until the operator picks one).
QString KeptValueText(const QString& value);
inline const QString KeptValueTip =
    QStringLiteral("Η τιμή δεν υπάρχει στη λίστα: επιλέξτε μία τιμή της λίστας.");

} // namespace editor
