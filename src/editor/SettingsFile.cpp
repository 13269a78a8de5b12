/*
 * Converts between the editor's form values and the JSON settings file, and drives export to a
 * file and import from one. SettingsFileText writes a form as indented JSON. ParseSettingsFile
 * lays a file over a base form through FileReader, which checks keys, types and list entries and
 * keeps the first fault as a message naming the field. hiddenFault scans the raw text for what the
 * parser would let through silently. ExportSettingsFile reads the logger and writes the file
 * owner-only. ReadSettingsFile loads a bounded regular file, and ApplySettingsFile parses, checks
 * and confirms before running ChangeSettings with the parsed form.
 */
#include "editor/SettingsFile.h"

#include "base/Clock.h"
#include "base/SystemErrors.h"
#include "codec/Names.h"
#include "codec/SettingsImage.h"
#include "devlink/DeviceLink.h"
#include "editor/EditorLog.h"
#include "editor/SettingsValidation.h"
#include "ui/WindowSystem.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace editor {

namespace {

using registry::Layout;

// Day index d is the position in this array. A schedule period's form slot is k = 2d + period,
// both when reading and writing and in the encoder.
const std::array<const char*, registry::ScheduleDays> DayKeys = {"sunday",   "monday", "tuesday", "wednesday",
                                                                 "thursday", "friday", "saturday"};

// The text fields of a sensor row and the toggles, by their keys.
struct SensorText {
    const char* key;
    QString SensorControls::*field;
};
// Each entry pairs a key with a member pointer. Reading, writing and sensorKeys all walk this
// table, so an entry added here appears in all three at once.
const SensorText SensorTexts[] = {
    {"maximum", &SensorControls::Text2},       {"minimum", &SensorControls::Text3},
    {"recordingRate", &SensorControls::Text4}, {"deviation", &SensorControls::Text5},
    {"hysteresis", &SensorControls::Text6},    {"outOfLimitsDelay", &SensorControls::Text7},
    {"reading4mA", &SensorControls::Text8},    {"reading20mA", &SensorControls::Text9},
};
struct SensorFlag {
    const char* key;
    bool SensorControls::*field;
};
// Also walked by sensorKeys, readSensor and SettingsFileText alike. The file's key order follows
// this table, not the Check numbering.
const SensorFlag SensorFlags[] = {
    {"messages", &SensorControls::Check1},
    {"active", &SensorControls::Check2},
    {"logReturning", &SensorControls::Check3},
    {"logLeaving", &SensorControls::Check4},
};

// The form's layout, as far as the file's keys depend on it.
struct Shape {
    int sensors;
    int voltages;
    bool bypassHours; // Text10 is written (eight-sensor loggers and those that know the bypass)
    bool zq2Supply;   // Option1 and Option2 are written (the other twenty-sensor loggers)
};
// The shape comes from the form's own layout and flags, so the keys expected by a parse follow the
// base form the caller passes.
Shape shapeOf(const SettingsValues& form) {
    const registry::ImageLayout& l = registry::LayoutOffsets(form.layout);
    return {l.sensorCount, l.voltageNameCount, form.Text10Enabled || form.layout == Layout::EightSensor,
            form.zq2Enabled};
}

// A field of the file as messages name it: its key path, with a sensor, a voltage or a telephone
// counted as the operator counts them, from 1 ("'type' του αισθητηρίου 4" for "sensors[3].type",
// "'voltageNames' της τάσης 1" for "voltageNames[0]").
QString shownField(const QString& path) {
    // Only these three arrays are counted from 1. Other paths are shown quoted whole: "clock.day"
    // gives "'clock.day'" and "schedule.monday[1][2]" stays as written. "telephones[2]" has no key
    // after it, so it gives "'telephones' του τηλεφώνου 3".
    static const QRegularExpression counted(
        QStringLiteral("^(sensors|voltageNames|telephones)\\[(\\d+)\\](?:\\.(.+))?$"));
    const QRegularExpressionMatch m = counted.match(path);
    if (!m.hasMatch())
        return u'\'' + path + u'\'';
    const QString whose = m.captured(1) == QLatin1String("sensors") ? QStringLiteral("του αισθητηρίου")
                          : m.captured(1) == QLatin1String("voltageNames") ? QStringLiteral("της τάσης")
                                                                           : QStringLiteral("του τηλεφώνου");
    return QStringLiteral("'%1' %2 %3")
        .arg(m.hasCaptured(3) ? m.captured(3) : m.captured(1), whose,
             QString::number(m.captured(2).toInt() + 1));
}

// A name's text fit for a message: a character that would break the line shows as U+FFFD.
QString shownName(QString name) {
    // QChar::isPrint is false for each half of a surrogate pair, so without the isSurrogate test
    // characters outside the BMP would turn into two replacement characters.
    for (QChar& c : name)
        if (!c.isPrint() && !c.isSurrogate())
            c = QChar::ReplacementCharacter;
    return name;
}

// Why a name cannot be written into the logger.
QString nameFault(const registry::ComposedName& name) {
    switch (name.fault) {
    case registry::NameFault::Character: {
        // The code point is padded to at least four hex digits and upper-cased; for example 0x3b1
        // gives "U+03B1". The character itself is quoted beside it only when it is printable.
        const QString hex =
            QStringLiteral("U+%1").arg(uint(name.character), 4, 16, QLatin1Char('0')).toUpper();
        const QString c = QString::fromUcs4(&name.character, 1);
        return QStringLiteral("ο χαρακτήρας %1 δεν υπάρχει στα ονόματα του συστήματος")
            .arg(QChar::isPrint(name.character) ? u'"' + c + QStringLiteral("\" (") + hex + u')' : hex);
    }
    case registry::NameFault::Blank:
        return QStringLiteral("ένα κενό, και μόνο ένα, χωρίζει μόνο τις λέξεις του λεξικού ονομάτων");
    case registry::NameFault::TooManyItems:
        return QStringLiteral("έχει περισσότερες από 12 λέξεις (κάθε γράμμα, ψηφίο ή σημείο μετρά ως λέξη)");
    case registry::NameFault::TooManyCharacters:
        return QStringLiteral("έχει περισσότερους από 40 χαρακτήρες");
    case registry::NameFault::None:
        break;
    }
    // NameFault::None gives an empty text. name() only calls this when the fault is something
    // else.
    return {};
}

// What QJsonDocument takes without a word and a settings file may not hold: a key given twice in
// one object (it keeps the last one), a byte-order mark within a text (it drops one at a text's
// start). The first such fault as the message; empty when there is none. The text is valid JSON.
QString hiddenFault(QByteArrayView json);

// Reads the file's values, every one at its path ("sensors[3].type"); the first fault is kept.
class FileReader {
public:
    QString error;

    // The object holds these keys, and no others than them and the optional ones.
    bool keys(const QJsonValue& value, const QString& path, const QStringList& keys,
              const QStringList& optional = {}) {
        // Missing keys are looked for before unknown ones, in the order of `keys`. Object keys
        // that are in neither list are refused as not concerning this system.
        if (!value.isObject())
            return fail(path, QStringLiteral("δεν είναι αντικείμενο JSON"));
        const QJsonObject object = value.toObject();
        for (const QString& key : keys)
            if (!object.contains(key))
                return failed(QStringLiteral("Λείπει το πεδίο %1 από το αρχείο ρυθμίσεων.")
                                  .arg(shownField(at(path, key))));
        for (const QString& key : object.keys())
            if (!keys.contains(key) && !optional.contains(key))
                return failed(QStringLiteral("Το πεδίο %1 του αρχείου ρυθμίσεων δεν αφορά αυτό το σύστημα.")
                                  .arg(shownField(at(path, key))));
        return true;
    }
    // An array of n elements.
    bool array(const QJsonValue& value, const QString& path, qsizetype n) {
        // The size must be exact: a shorter or longer array is refused, and so is any non-array.
        if (value.isArray() && value.toArray().size() == n)
            return true;
        return fail(path, QStringLiteral("πρέπει να είναι πίνακας %1 στοιχείων").arg(n));
    }
    // A text field: a text or a number.
    bool text(const QJsonValue& value, const QString& path, QString& out) {
        // Numbers are written with 15 significant digits: 12 gives "12", 0.5 gives "0.5" and 1e20
        // gives "1e+20". Booleans, null, arrays and objects are refused.
        if (value.isString())
            out = value.toString();
        else if (value.isDouble())
            out = QString::number(value.toDouble(), 'g', 15);
        else
            return fail(path, QStringLiteral("πρέπει να είναι κείμενο ή αριθμός"));
        return true;
    }
    bool flag(const QJsonValue& value, const QString& path, bool& out) {
        if (!value.isBool())
            return fail(path, QStringLiteral("πρέπει να είναι true ή false"));
        out = value.toBool();
        return true;
    }
    // One entry of a list, by its text (blanks around it do not count): its position.
    bool entry(const QJsonValue& value, const QString& path, const QStringList& entries, int& position) {
        // Going through text() lets a number match a list entry, so ringCount 5 becomes "5". Both
        // sides are trimmed, so padded display entries still match, and the first match wins.
        QString t;
        if (!text(value, path, t))
            return false;
        for (qsizetype p = 0; p < entries.size(); ++p)
            if (entries[p].trimmed() == t.trimmed()) {
                position = int(p);
                return true;
            }
        return fail(path, QStringLiteral("\"%1\" δεν είναι μία από τις επιλογές: %2")
                              .arg(t, entries.join(QStringLiteral(", "))));
    }
    // A name as text: one the name entry dialog can compose, coded as it codes it.
    bool name(const QJsonValue& value, const QString& path, QString& caption, QString& tag) {
        if (!value.isString())
            return fail(path, QStringLiteral("πρέπει να είναι κείμενο"));
        // The text is coded as the name entry dialog codes it. On success the caption is kept
        // exactly as the file gave it, and the tag is the coded form.
        const registry::ComposedName coded = registry::ComposeName(value.toString());
        if (coded.fault != registry::NameFault::None)
            return failed(
                QStringLiteral("Το όνομα \"%1\" στο πεδίο %2 δεν μπορεί να γραφτεί στο σύστημα: %3. Τα "
                               "ονόματα γράφονται όπως τα συνθέτει η εισαγωγή ονόματος: κεφαλαία ελληνικά "
                               "γράμματα, ψηφία, \"-\", \"/\" και οι λέξεις του λεξικού ονομάτων, κάθε "
                               "λέξη χωρισμένη με ένα κενό, έως 12 λέξεις και 40 χαρακτήρες.")
                    .arg(shownName(value.toString()), shownField(path), nameFault(coded)));
        caption = value.toString();
        tag = coded.tag;
        return true;
    }

    static QString at(const QString& path, const QString& key) {
        // An empty path means the top level, so top-level keys carry no leading dot.
        return path.isEmpty() ? key : path + u'.' + key;
    }
    static QString at(const QString& path, qsizetype index) {
        return path + u'[' + QString::number(index) + u']';
    }

private:
    bool fail(const QString& path, const QString& why) {
        // fail() wraps a reason in the standard "value not accepted" sentence. failed() is used
        // directly where the whole message is already built.
        return failed(QStringLiteral("Μη αποδεκτή τιμή στο πεδίο %1 του αρχείου ρυθμίσεων: %2.")
                          .arg(shownField(path), why));
    }
    bool failed(const QString& text) {
        if (error.isEmpty())
            error = text;
        return false;
    }
};

// A key as its JSON string spells it, escapes resolved.
QString keyText(QByteArrayView quoted) {
    if (!quoted.contains('\\'))
        return QString::fromUtf8(quoted.sliced(1, quoted.size() - 2));
    return QJsonDocument::fromJson('[' + quoted.toByteArray() + ']').array().first().toString();
}

// Assumes the text already parsed as a JSON object, so each string has a closing quote and the
// first string lies inside a level. Strings are skipped whole, so braces, brackets and commas
// inside them do not count. Numbers, literals and colons are not looked at.
QString hiddenFault(QByteArrayView json) {
    // One level per open object or array: its path, and an object's keys so far.
    struct Level {
        bool object;
        QString path;
        QSet<QString> keys;
        QString key;
        qsizetype index = 0;
        QString pathOfValue() const {
            return object ? FileReader::at(path, key) : FileReader::at(path, index);
        }
    };
    static constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
    std::vector<Level> levels;
    bool keyNext = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            qsizetype end = i + 1;
            // A backslash skips the next byte as well, so an escaped quote does not end the
            // string.
            while (json[end] != '"')
                end += json[end] == '\\' ? 2 : 1;
            const QByteArrayView quoted = json.sliced(i, end + 1 - i);
            Level& level = levels.back();
            // Only the string right after "{" or after a comma in an object is a key; all others
            // are values.
            const QString key = keyNext ? keyText(quoted) : QString();
            if (quoted.contains(ByteOrderMark))
                return QStringLiteral("Το πεδίο %1 του αρχείου ρυθμίσεων περιέχει σημάδι διάταξης byte (BOM, "
                                      "U+FEFF).")
                    .arg(shownField(keyNext ? FileReader::at(level.path, key) : level.pathOfValue()));
            if (keyNext) {
                // Keys are tracked per level, so the same key in two sibling objects is allowed.
                // Example: {"a":1,"a":2} fails at the second "a".
                if (level.keys.contains(key))
                    return QStringLiteral("Το πεδίο %1 υπάρχει δύο φορές στο αρχείο ρυθμίσεων.")
                        .arg(shownField(FileReader::at(level.path, key)));
                level.keys.insert(key);
                level.key = key;
                keyNext = false;
            }
            i = end;
        } else if (c == '{' || c == '[') {
            // A new level's path is the slot it fills in its parent. In "sensors" at index 3 the
            // path is "sensors[3]", and the root's path is empty.
            levels.push_back({c == '{', levels.empty() ? QString() : levels.back().pathOfValue(), {}, {}});
            keyNext = c == '{';
        } else if (c == '}' || c == ']') {
            levels.pop_back();
        } else if (c == ',' && !levels.empty()) {
            // A comma in an array moves to the next index, so the second element's path ends in
            // [1]. In an object it makes the next string a key.
            if (levels.back().object)
                keyNext = true;
            else
                ++levels.back().index;
        }
    }
    return {};
}

QStringList sensorKeys() {
    // The three keys read without the tables come first; the text and flag keys follow in table
    // order.
    QStringList keys{QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("contactAlarm")};
    for (const SensorText& t : SensorTexts)
        keys << QLatin1String(t.key);
    for (const SensorFlag& f : SensorFlags)
        keys << QLatin1String(f.key);
    return keys;
}

// What a file says of the logger it was read from; not applied.
const QStringList InformationKeys = {QStringLiteral("serialNumber"), QStringLiteral("model")};

const QStringList ClockKeys = {QStringLiteral("fromComputer"), QStringLiteral("day"),
                               QStringLiteral("month"),        QStringLiteral("year"),
                               QStringLiteral("hour"),         QStringLiteral("minute")};

QStringList fileKeys(const Shape& shape) {
    QStringList keys{
        QStringLiteral("telephones"),      QStringLiteral("ringCount"),    QStringLiteral("schedule"),
        QStringLiteral("systemNumber"),    QStringLiteral("systemName"),   QStringLiteral("entryCode"),
        QStringLiteral("securityCode"),    QStringLiteral("sensors"),      QStringLiteral("clock"),
        QStringLiteral("powerMonitoring"), QStringLiteral("outageDelay"),  QStringLiteral("voltageNames"),
        QStringLiteral("logPowerEvents"),  QStringLiteral("powerMessages")};
    // Shape-dependent keys are required exactly when the shape has them. A file with bypassHours
    // for a logger without it is refused as not concerning this system.
    if (shape.bypassHours)
        keys << QStringLiteral("bypassHours");
    if (shape.zq2Supply)
        keys << QStringLiteral("zq2Supply");
    return keys;
}

QStringList dayKeys() {
    QStringList keys;
    for (const char* day : DayKeys)
        keys << QLatin1String(day);
    return keys;
}

QStringList arrayOf(std::initializer_list<QString> list) {
    return QStringList(list);
}

bool readSensor(FileReader& r, const QJsonValue& value, const QString& path, const SettingsValues& form,
                int j, SensorControls& s) {
    // Any key missing or extra in this sensor's object fails here, before any value is read.
    if (!r.keys(value, path, sensorKeys()))
        return false;
    const QJsonObject o = value.toObject();
    QStringList types;
    // Each sensor input has its own list of type codes. The file names the type by its text, and
    // the matched position is turned back into the code.
    for (int code : SensorTypeList(form, j))
        types << registry::SensorTypeText(code);
    int type = 0;
    QStringList alarms;
    for (const QString& a : ContactAlarmTexts)
        alarms << a;
    bool ok =
        r.name(o["name"], FileReader::at(path, QStringLiteral("name")), s.Label44, s.Label44Tag) &&
        r.entry(o["type"], FileReader::at(path, QStringLiteral("type")), types, type) &&
        r.entry(o["contactAlarm"], FileReader::at(path, QStringLiteral("contactAlarm")), alarms, s.Combo2);
    // Combo1 changes only when name, type and contact alarm were all read; otherwise the base's
    // code stays. The contact alarm itself is stored as a position in Combo2.
    s.Combo1 = ok ? SensorTypeList(form, j)[type] : s.Combo1;
    for (const SensorText& t : SensorTexts)
        ok = ok && r.text(o[QLatin1String(t.key)], FileReader::at(path, QLatin1String(t.key)), s.*t.field);
    for (const SensorFlag& f : SensorFlags)
        ok = ok && r.flag(o[QLatin1String(f.key)], FileReader::at(path, QLatin1String(f.key)), s.*f.field);
    return ok;
}

bool readSchedule(FileReader& r, const QJsonValue& value, SettingsValues& f) {
    const QString path = QStringLiteral("schedule");
    if (!r.keys(value, path, dayKeys()))
        return false;
    // Hours go in slots 0 and 2 and minutes in slots 1 and 3. Positions are stored as the form
    // holds them, and the encoder turns them into bytes.
    const QStringList hours = TwoDigitEntries(0, 23, true);
    const QStringList minutes = TwoDigitEntries(0, 59, true);
    for (int d = 0; d < registry::ScheduleDays; ++d) {
        const QString dayPath = FileReader::at(path, QLatin1String(DayKeys[size_t(d)]));
        const QJsonValue day = value.toObject()[QLatin1String(DayKeys[size_t(d)])];
        if (!r.array(day, dayPath, 2))
            return false;
        for (int period = 0; period < 2; ++period) {
            const QString periodPath = FileReader::at(dayPath, period);
            // The array check just above guarantees two elements, so the index is within range.
            const QJsonValue times = day.toArray()[period];
            const size_t k = size_t(2 * d + period);
            if (!r.array(times, periodPath, 4) ||
                !r.entry(times[0], FileReader::at(periodPath, 0), hours, f.Combo6[k]) ||
                !r.entry(times[1], FileReader::at(periodPath, 1), minutes, f.Combo7[k]) ||
                !r.entry(times[2], FileReader::at(periodPath, 2), hours, f.Combo8[k]) ||
                !r.entry(times[3], FileReader::at(periodPath, 3), minutes, f.Combo9[k]))
                return false;
        }
    }
    return true;
}

bool readClock(FileReader& r, const QJsonValue& value, SettingsValues& f) {
    const QString path = QStringLiteral("clock");
    if (!r.keys(value, path, ClockKeys))
        return false;
    const QJsonObject o = value.toObject();
    // Values are stored as list positions: day 15 becomes position 14, and a year is 2000 plus its
    // position. clockObject adds the same offsets back when writing.
    return r.flag(o["fromComputer"], FileReader::at(path, QStringLiteral("fromComputer")), f.Check6) &&
           r.entry(o["day"], FileReader::at(path, QStringLiteral("day")), NumberEntries(1, 31),
                   f.Combo4[0]) &&
           r.entry(o["month"], FileReader::at(path, QStringLiteral("month")), NumberEntries(1, 12),
                   f.Combo4[1]) &&
           r.entry(o["year"], FileReader::at(path, QStringLiteral("year")), NumberEntries(2000, 2255),
                   f.Combo4[2]) &&
           r.entry(o["hour"], FileReader::at(path, QStringLiteral("hour")), NumberEntries(0, 23),
                   f.Combo5[0]) &&
           r.entry(o["minute"], FileReader::at(path, QStringLiteral("minute")), NumberEntries(0, 59),
                   f.Combo5[1]);
}

// A list of texts of n elements.
bool readTexts(FileReader& r, const QJsonValue& value, const QString& path, qsizetype n,
               const std::function<bool(const QJsonValue&, const QString&, qsizetype)>& read) {
    // Each element is read with its own path and index, and reading stops at the first element
    // that fails.
    if (!r.array(value, path, n))
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (!read(value.toArray()[i], FileReader::at(path, i), i))
            return false;
    return true;
}

QJsonObject clockObject(const SettingsValues& f) {
    // Hour and minute lists start at 0, so their positions are written unchanged.
    return {{QStringLiteral("fromComputer"), f.Check6}, {QStringLiteral("day"), f.Combo4[0] + 1},
            {QStringLiteral("month"), f.Combo4[1] + 1}, {QStringLiteral("year"), f.Combo4[2] + 2000},
            {QStringLiteral("hour"), f.Combo5[0]},      {QStringLiteral("minute"), f.Combo5[1]}};
}

QString listText(const QStringList& entries, int position) {
    // A position outside the list is written as its number, not an entry text.
    return position >= 0 && position < entries.size() ? entries[position].trimmed()
                                                      : QString::number(position);
}

// Writes the text to `path` as a file only its owner may read, for it holds the codes: a new file
// of mode 0600 beside it, renamed over `path` once whole, so that no one ever sees it otherwise.
bool writeOwnerOnly(const QString& path, const QByteArray& text, QString* error) {
    // The temporary file sits in the same directory, so the rename stays within one filesystem. On
    // any failure the QTemporaryFile removes it when destroyed, and `path` is left untouched.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(text) != text.size() || !file.flush()) {
        *error = base::SystemErrorText(file.errorString());
        return false;
    }
    // fsync makes the contents durable before the rename makes them visible under `path`. These
    // errors come from errno, while the one above comes from Qt's error string.
    if (::fsync(file.handle()) != 0 ||
        ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = base::SystemErrorText(errno);
        return false;
    }
    // After the rename the temporary name no longer exists, so automatic removal is switched off.
    file.setAutoRemove(false);
    return true;
}

} // namespace

QByteArray SettingsFileText(const SettingsValues& f, const SystemRow& system) {
    const Shape shape = shapeOf(f);
    QJsonObject o;
    // Identity comes from the system row, not the form. ParseSettingsFile accepts these keys but
    // never applies them.
    o[QStringLiteral("serialNumber")] = system.serialNumber;
    o[QStringLiteral("model")] = system.model;
    o[QStringLiteral("telephones")] = QJsonArray::fromStringList(QStringList(f.Text1.begin(), f.Text1.end()));
    // Written as text of the count itself, for example position 3 gives "5". Reading maps it back
    // through the list that starts at 2.
    o[QStringLiteral("ringCount")] = QString::number(f.Combo3 + 2);
    QJsonObject schedule;
    for (int d = 0; d < registry::ScheduleDays; ++d) {
        QJsonArray day;
        for (int period = 0; period < 2; ++period) {
            const size_t k = size_t(2 * d + period);
            day.append(
                QJsonArray::fromStringList(arrayOf({ScheduleText(f.Combo6[k]), ScheduleText(f.Combo7[k]),
                                                    ScheduleText(f.Combo8[k]), ScheduleText(f.Combo9[k])})));
        }
        schedule[QLatin1String(DayKeys[size_t(d)])] = day;
    }
    o[QStringLiteral("schedule")] = schedule;
    o[QStringLiteral("systemNumber")] = f.Text14;
    o[QStringLiteral("systemName")] = f.Label66;
    // Both codes are written in plain text, from their first copies. This is why the export goes
    // through writeOwnerOnly.
    o[QStringLiteral("entryCode")] = f.Text15[0];
    o[QStringLiteral("securityCode")] = f.Text16[0];
    QJsonArray sensors;
    // Only the layout's sensors and voltage names are written, even though the form holds more
    // slots.
    for (int j = 0; j < shape.sensors; ++j) {
        const SensorControls& s = f.sensors[size_t(j)];
        QJsonObject sensor{
            {QStringLiteral("name"), s.Label44},
            {QStringLiteral("type"), registry::SensorTypeText(s.Combo1)},
            {QStringLiteral("contactAlarm"),
             listText(QStringList(ContactAlarmTexts.begin(), ContactAlarmTexts.end()), s.Combo2)}};
        for (const SensorText& t : SensorTexts)
            sensor[QLatin1String(t.key)] = s.*t.field;
        for (const SensorFlag& flag : SensorFlags)
            sensor[QLatin1String(flag.key)] = s.*flag.field;
        sensors.append(sensor);
    }
    o[QStringLiteral("sensors")] = sensors;
    o[QStringLiteral("clock")] = clockObject(f);
    if (shape.bypassHours)
        o[QStringLiteral("bypassHours")] = f.Text10;
    if (shape.zq2Supply)
        o[QStringLiteral("zq2Supply")] = Zq2SupplyTexts[f.Option2 ? 1 : 0].trimmed();
    o[QStringLiteral("powerMonitoring")] = listText(PowerModeEntries(f), f.Combo10);
    o[QStringLiteral("outageDelay")] = f.Text13;
    o[QStringLiteral("voltageNames")] =
        QJsonArray::fromStringList(QStringList(f.Label83.begin(), f.Label83.begin() + shape.voltages));
    o[QStringLiteral("logPowerEvents")] = f.Check5[0];
    o[QStringLiteral("powerMessages")] = f.Check5[1];
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<SettingsValues> ParseSettingsFile(QByteArrayView file, const SettingsValues& base,
                                                QString* error) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.toByteArray(), &parse);
    FileReader r;
    SettingsValues f = base;
    const Shape shape = shapeOf(base);
    const QJsonObject o = document.object();
    bool ok = false;
    QString ignored;
    int supply = 0;
    // Checks run in this order: JSON syntax (with the byte offset), a top-level object, hidden
    // faults, the sensor count, and then every key and value. The count gets its own message
    // naming both numbers before the key check would fail less clearly.
    if (parse.error != QJsonParseError::NoError)
        r.error = QStringLiteral("Το αρχείο ρυθμίσεων δεν είναι έγκυρο αρχείο JSON: %1 (θέση %2).")
                      .arg(parse.errorString())
                      .arg(parse.offset);
    else if (!document.isObject())
        r.error = QStringLiteral("Το αρχείο ρυθμίσεων δεν είναι αντικείμενο JSON.");
    else if (const QString hidden = hiddenFault(file); !hidden.isEmpty())
        r.error = hidden;
    else if (o[QStringLiteral("sensors")].isArray() &&
             o[QStringLiteral("sensors")].toArray().size() != shape.sensors)
        r.error = QStringLiteral("Το αρχείο ρυθμίσεων είναι για σύστημα με %1 αισθητήρια και όχι %2.")
                      .arg(o[QStringLiteral("sensors")].toArray().size())
                      .arg(shape.sensors);
    else
        ok = r.keys(o, QString(), fileKeys(shape), InformationKeys) &&
             (!o.contains(QStringLiteral("serialNumber")) ||
              r.text(o["serialNumber"], "serialNumber", ignored)) &&
             (!o.contains(QStringLiteral("model")) || r.text(o["model"], "model", ignored)) &&
             readTexts(r, o["telephones"], QStringLiteral("telephones"), registry::TelephoneCount,
                       [&](const QJsonValue& v, const QString& path, qsizetype k) {
                           return r.text(v, path, f.Text1[size_t(k)]);
                       }) &&
             r.entry(o["ringCount"], QStringLiteral("ringCount"), NumberEntries(2, 15), f.Combo3) &&
             readSchedule(r, o["schedule"], f) && r.text(o["systemNumber"], "systemNumber", f.Text14) &&
             r.name(o["systemName"], QStringLiteral("systemName"), f.Label66, f.Label66Tag) &&
             r.text(o["entryCode"], "entryCode", f.Text15[0]) &&
             r.text(o["securityCode"], "securityCode", f.Text16[0]) &&
             readTexts(r, o["sensors"], QStringLiteral("sensors"), shape.sensors,
                       [&](const QJsonValue& v, const QString& path, qsizetype j) {
                           return readSensor(r, v, path, f, int(j), f.sensors[size_t(j)]);
                       }) &&
             readClock(r, o["clock"], f) &&
             (!shape.bypassHours || r.text(o["bypassHours"], "bypassHours", f.Text10)) &&
             (!shape.zq2Supply ||
              r.entry(o["zq2Supply"], QStringLiteral("zq2Supply"),
                      QStringList(Zq2SupplyTexts.begin(), Zq2SupplyTexts.end()), supply)) &&
             r.entry(o["powerMonitoring"], QStringLiteral("powerMonitoring"), PowerModeEntries(f),
                     f.Combo10) &&
             r.text(o["outageDelay"], "outageDelay", f.Text13) &&
             readTexts(r, o["voltageNames"], QStringLiteral("voltageNames"), shape.voltages,
                       [&](const QJsonValue& v, const QString& path, qsizetype n) {
                           return r.name(v, path, f.Label83[size_t(n)], f.Label83Tag[size_t(n)]);
                       }) &&
             r.flag(o["logPowerEvents"], QStringLiteral("logPowerEvents"), f.Check5[0]) &&
             r.flag(o["powerMessages"], QStringLiteral("powerMessages"), f.Check5[1]);
    // `error` is filled only on failure and may be null.
    if (!ok) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    // The file holds each code once, so the second form copy of each is set equal to the first.
    f.Text15[1] = f.Text15[0];
    f.Text16[1] = f.Text16[0];
    // When the shape has no ZQ-2 choice, both options keep the base's values.
    if (shape.zq2Supply) {
        f.Option1 = supply == 0;
        f.Option2 = supply == 1;
    }
    return f;
}

void KeepReadNameCoding(SettingsValues& form, const SettingsValues& read) {
    // A caption left as it was read keeps the logger's own tag, so an unchanged name writes back
    // the bytes it was read with, not those ComposeName gives for its text.
    const auto keep = [](QString& tag, const QString& caption, const QString& readTag,
                         const QString& readCaption) {
        if (caption == readCaption)
            tag = readTag;
    };
    // Walks every form slot, not only those of the layout. The slots beyond it compare the same
    // fills on both sides.
    for (int j = 0; j < FormSensors; ++j) {
        SensorControls& s = form.sensors[size_t(j)];
        keep(s.Label44Tag, s.Label44, read.sensors[size_t(j)].Label44Tag, read.sensors[size_t(j)].Label44);
    }
    for (size_t v = 0; v < form.Label83.size(); ++v)
        keep(form.Label83Tag[v], form.Label83[v], read.Label83Tag[v], read.Label83[v]);
    keep(form.Label66Tag, form.Label66, read.Label66Tag, read.Label66);
}

bool ExportSettingsFile(registry::RegistryContext& c, const SystemRow& system, const QString& path,
                        const base::Clock& clock) {
    bool written = false;
    if (const std::optional<SettingsChange> change = ReadSettingsForChange(c, system)) {
        // Filled in the C locale, as SettingsFileObject does, so decimals in the file use a point
        // whatever the user's locale. The clock box is ticked with the current time.
        SettingsValues form =
            FillSettingsValues(change->layout, system.model, change->read.image, QLocale::c());
        SetClockBox(form, true, clock.now());
        QString why;
        written = writeOwnerOnly(path, SettingsFileText(form, system), &why);
        if (written)
            c.windows.message(
                ui::Icon::Information, ui::Buttons::Ok, c.title,
                QStringLiteral("Οι ρυθμίσεις του συστήματος με serial number %1 γράφτηκαν στο αρχείο %2.")
                    .arg(system.serialNumber, path));
        else
            c.windows.message(ui::Icon::Error, ui::Buttons::Ok, c.title,
                              QStringLiteral("Το αρχείο %1 δεν μπορεί να γραφτεί: %2").arg(path, why));
    }
    // Runs even when the read-in failed, closing channel 0 and clearing progress.
    EndSettingsChange(c);
    return written;
}

std::optional<QByteArray> ReadSettingsFile(const QString& path, QString* error) {
    const auto refuse = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = QStringLiteral("Το αρχείο %1 δεν μπορεί να διαβαστεί: %2").arg(path, why);
        return std::nullopt;
    };
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened (opening a device may act on it), and what was opened again;
    // the open does not wait for a writer, should the path have become a named pipe meanwhile.
    struct stat status {};
    // The path is checked before it is opened, because opening a device can act on it. Its type
    // and size are checked here, and the type again on the opened descriptor.
    if (::stat(name.constData(), &status) != 0)
        return refuse(base::SystemErrorText(errno));
    const QString notRegular = QStringLiteral("δεν είναι κανονικό αρχείο (είναι φάκελος, συσκευή ή σωλήνας)");
    const QString tooLarge = QStringLiteral("είναι μεγαλύτερο από %1 KiB, πολύ μεγάλο για αρχείο ρυθμίσεων")
                                 .arg(SettingsFileLimit / 1024);
    if (!S_ISREG(status.st_mode))
        return refuse(notRegular);
    if (status.st_size > SettingsFileLimit)
        return refuse(tooLarge);
    // O_NONBLOCK keeps a named pipe from blocking the open while it waits for a writer. O_CLOEXEC
    // keeps the descriptor out of child processes.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return refuse(base::SystemErrorText(errno));
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds. Only a failed open
    // leaves it to be closed here.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return refuse(base::SystemErrorText(file.errorString()));
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(notRegular);
    // Reading one byte past the limit catches a file that grew after the stat. For example, a file
    // at the limit reads SettingsFileLimit bytes and passes, while one more byte gets it refused.
    const QByteArray text = file.read(SettingsFileLimit + 1); // a file that grew is caught too
    if (file.error() != QFileDevice::NoError)
        return refuse(base::SystemErrorText(file.errorString()));
    if (text.size() > SettingsFileLimit)
        return refuse(tooLarge);
    return text;
}

bool ApplySettingsFile(registry::RegistryContext& c, const SystemRow& system, const QString& path,
                       const QByteArray& text, const base::Clock& clock) {
    const Layout layout = registry::LayoutOfModel(system.model);
    // The base form is filled from an all-zero image of the model's layout. It only fixes the
    // shape and the lists, since every key must be present in the file.
    const SettingsValues base =
        FillSettingsValues(layout, system.model, QByteArray(registry::ImageSize, '\0'), QLocale::c());
    QString error;
    const std::optional<SettingsValues> values = ParseSettingsFile(text, base, &error);
    if (!values) {
        c.windows.message(ui::Icon::Error, ui::Buttons::Ok, c.title, error);
        return false;
    }
    // The editor's own checks and question, before the logger is contacted.
    if (const std::optional<SettingsCheckFailure> failure = CheckSettingsEdits(*values, layout)) {
        c.windows.message(ui::Icon::Warning, ui::Buttons::Ok, SettingsCheckTitle, failure->message);
        return false;
    }
    if (c.windows.message(ui::Icon::Warning, ui::Buttons::YesNo, ConfirmChangeCaption,
                          ConfirmChangeQuestion) != ui::Answer::Yes)
        return false;
    const bool stored = ChangeSettings(
        c, system,
        [&](const SettingsChange& change) -> std::optional<SettingsValues> {
            // The parsed form is used as it is; the logger's read image contributes only the tags
            // of unchanged names.
            SettingsValues form = *values;
            KeepReadNameCoding(
                form, FillSettingsValues(change.layout, system.model, change.read.image, QLocale::c()));
            return form;
        },
        clock, path);
    if (stored)
        TellSettingsStored(c, system.serialNumber, path);
    return stored;
}

} // namespace editor
