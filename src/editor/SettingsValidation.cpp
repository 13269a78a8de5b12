/*
 * Checks the editor's form rule by rule and returns the message of the first broken rule, or
 * nothing. Sensor rows come first, then the layout-dependent bypass and outage checks, the
 * telephones, the system number, both codes, the schedule and, only when the clock is set by hand,
 * the date. Text fields are parsed with ParseWhole and ParseDecimal, so text that is no number
 * fails its own range check.
 */
#include "editor/SettingsValidation.h"

#include <algorithm>
#include <limits>

namespace editor {

using namespace registry;

namespace {

// Limits must lie within ±LimitRange, and a maximum must exceed its minimum by at least
// MinLimitGap.
constexpr double LimitRange = 1638.3;
constexpr double MinLimitGap = 0.1;
// Typed decimals such as 10 and 9,9 differ by a hair less than 0.1 in binary.
constexpr double GapTolerance = 1e-9;

QString sensorMessage(const char* fields, int j) {
    return QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή ") + QString::fromUtf8(fields) +
           QStringLiteral(" του αισθητηρίου ") + QString::number(j + 1) + QStringLiteral(" !");
}

bool inRange(const std::optional<double>& v, double low, double high) {
    return v && *v >= low && *v <= high;
}

bool wholeInRange(const QString& text, int low, int high) {
    const std::optional<int> v = ParseWhole(text);
    return v && *v >= low && *v <= high;
}

bool decimalInRange(const QString& text, double low, double high) {
    return inRange(ParseDecimal(text), low, high);
}

bool limitsHold(const SensorControls& c) {
    if (!c.Text3.isEmpty() && !decimalInRange(c.Text3, -LimitRange, LimitRange))
        return false;
    if (!c.Text2.isEmpty() && !decimalInRange(c.Text2, -LimitRange, LimitRange))
        return false;
    if (c.Text2.isEmpty() || c.Text3.isEmpty())
        return true;
    // Both texts parsed within range above, so the dereferences hold. For example, 10 - 9,9
    // computes as 0.0999999999999996 and passes against 0.1 - 1e-9, while 10 and 9,95 (a gap of
    // 0.05) fail.
    return *ParseDecimal(c.Text2) - *ParseDecimal(c.Text3) >= MinLimitGap - GapTolerance;
}

std::optional<QString> checkSensor(const SensorControls& c, int j) {
    // Contact types have no limits and skip this check. Every other code, a kept one included,
    // must pass limitsHold.
    if (!IsContactType(quint8(c.Combo1)) && !limitsHold(c))
        return sensorMessage("στα πεδία 'Μέγιστο όριο' και 'Ελάχιστο όριο'", j);
    if (!wholeInRange(c.Text4, 1, 1440))
        return sensorMessage("στo πεδίo 'Ρυθμός καταγραφής'", j);
    if (!decimalInRange(c.Text5, -500, 500))
        return sensorMessage("στo πεδίo 'Απόκλιση'", j);
    // Hysteresis has only a lower bound, 0.1.
    if (!decimalInRange(c.Text6, 0.1, std::numeric_limits<double>::infinity()))
        return sensorMessage("στo πεδίo 'Υστέριση ορίων'", j);
    if (!wholeInRange(c.Text7, 1, 1440))
        return sensorMessage("στo πεδίo 'Καθυστέρηση εκτός ορίων'", j);
    // The 4 and 20 mA readings are checked only for types with loop readings, and both must lie
    // within ±LimitRange.
    if (HasLoopReadings(quint8(c.Combo1)) && !(decimalInRange(c.Text8, -LimitRange, LimitRange) &&
                                               decimalInRange(c.Text9, -LimitRange, LimitRange)))
        return sensorMessage("στα πεδία 'Ένδειξη 4mA' και 'Ένδειξη 20mA'", j);
    return std::nullopt;
}

bool isDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool telephoneHolds(const QString& t) {
    // Allows up to 21 characters of digits, '*', '#' and 'p'; an empty telephone passes.
    return t.size() <= 21 && std::all_of(t.begin(), t.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u'p';
           });
}

// A code and its confirmation: the same text, then 4 to 8 digits. `fields` names the two fields.
std::optional<QString> checkCode(const std::array<QString, 2>& code, const QString& fields) {
    const QString where = fields + QStringLiteral(" στο 'Κωδικοί Συστήματος' !");
    // The mismatch is tested before the content, so two different codes always get the mismatch
    // message.
    if (code[1] != code[0])
        return QStringLiteral("Εντοπίστηκε ασυμφωνία μεταξύ των πεδίων ") + where;
    if (code[0].size() < 4 || code[0].size() > 8 || !isDigits(code[0]))
        return QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στα πεδία ") + where;
    return std::nullopt;
}

bool periodHolds(const SettingsValues& f, size_t k) {
    const std::array<int, 4> p{f.Combo6[k], f.Combo7[k], f.Combo8[k], f.Combo9[k]};
    // A period passes when all four lists are blank, or when all are set and the end is not before
    // the start; a mix of set and blank fails. For example, 08:30-08:30 (positions 9, 31, 9, 31)
    // passes, while 09:00-08:59 fails.
    const bool anySet = std::any_of(p.begin(), p.end(), [](int x) { return x != 0; });
    const bool allSet = std::all_of(p.begin(), p.end(), [](int x) { return x != 0; });
    if (!anySet)
        return true;
    // Positions are the values plus one, so they compare like the values.
    return allSet && (p[2] > p[0] || (p[2] == p[0] && p[3] >= p[1]));
}

bool dateHolds(const SettingsValues& f) {
    const int day = f.Combo4[0] + 1;
    const int month = f.Combo4[1] + 1;
    const int year = 2000 + f.Combo4[2];
    // Days up to 28 exist in every month. February allows 29 only in a year divisible by 4, and
    // never 30 or 31. A 31 fails in April, June, September and November.
    if (day < 29)
        return true;
    if (month == 2 && (year % 4 != 0 || day != 29))
        return false;
    return !(day == 31 && (month == 4 || month == 6 || month == 9 || month == 11));
}

} // namespace

std::optional<SettingsCheckFailure> CheckSettingsEdits(const SettingsValues& form, Layout layout) {
    const ImageLayout& l = LayoutOffsets(layout);
    auto fail = [](const QString& message) { return std::optional(SettingsCheckFailure{message}); };

    for (int j = 0; j < l.sensorCount; ++j)
        if (const std::optional<QString> message = checkSensor(form.sensors[size_t(j)], j))
            return fail(*message);

    const QString bypassMessage =
        QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Διάρκεια παράκαμψης "
                       "αισθητηρίου' στις 'Ρυθμίσεις Αισθητηρίων' !");
    const QString outageMessage = QStringLiteral(
        "Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Καθυστέρηση διακοπής' στις 'Ρυθμίσεις Δικτύου Ρεύματος' !");
    const bool bypassHolds = wholeInRange(form.Text10, 1, 255);
    const bool outageHolds = wholeInRange(form.Text13, 1, 1440);
    // The twenty-sensor layout checks the bypass first, and only while Text10 is enabled. The
    // other layout checks the outage first and the bypass always.
    if (layout == Layout::TwentySensor) {
        if (form.Text10Enabled && !bypassHolds)
            return fail(bypassMessage);
        if (!outageHolds)
            return fail(outageMessage);
    } else {
        if (!outageHolds)
            return fail(outageMessage);
        if (!bypassHolds)
            return fail(bypassMessage);
    }

    for (int k = 0; k < TelephoneCount; ++k)
        if (!telephoneHolds(form.Text1[size_t(k)]))
            return fail(QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στoν αριθμό τηλεφώνου ") +
                        QString::number(k + 1) + QStringLiteral(" στην 'Τηλεφωνική Ειδοποίηση' !"));

    if (!wholeInRange(form.Text14, 1, 255))
        return fail(QStringLiteral(
            "Εντοπίστηκε μη έγκυρη επιλογή στo πεδίo 'Αριθμός συστήματος' στα 'Αναγνωριστικά Συστήματος' !"));

    if (const std::optional<QString> message =
            checkCode(form.Text15, QStringLiteral("'Κωδικός Εισόδου' και 'Επιβεβαίωση Κωδικού Εισόδου'")))
        return fail(*message);
    if (const std::optional<QString> message =
            checkCode(form.Text16, QStringLiteral("'Κωδικός Ασφαλείας' και 'Επιβεβαίωση Κωδικού Ασφαλείας'")))
        return fail(*message);

    for (size_t k = 0; k < size_t(SchedulePeriods); ++k)
        if (!periodHolds(form, k))
            return fail(QStringLiteral(
                "Εντοπίστηκε μη έγκυρη επιλογή στo 'Ωράριο Αυτόματης Τηλεφωνικής Ειδοποίησης' !"));

    // With the box ticked, the upload takes the computer's clock, so the hand-set date is checked
    // only when the box is not ticked.
    if (!form.Check6 && !dateHolds(form))
        return fail(QStringLiteral("Εντοπίστηκε μη έγκυρη επιλογή στο πεδίο 'Ρυθμίσεις Ημερομηνίας και Ώρας' "
                                   "στο 'Ημερομηνία και Ώρα' !"));
    return std::nullopt;
}

} // namespace editor
