/*
 * Describes the five configuration tables of the notifications as lists of fields that pair a JSON
 * key with a column and a type, and builds their SQL from those lists. Rows are read into an
 * internal JSON form (booleans, integers, raw JSON, UTC times in one text format); ApiRow turns
 * that into what pages get, with secrets hidden behind a "Set" flag and times as local wall-clock.
 * A change passes through CheckRow, which merges the request over the row before, converts local
 * times to UTC and runs Checker against References read from the database; then InsertRow or
 * UpdateRow writes the merged row. ReadSetup turns all five tables into alarms::Setup for
 * planning, while Changes and InUse serve edits and deletions.
 */
#include "station/alarms/NotifyConfig.h"

#include "alarms/Message.h"
#include "station/accounts/UtcTime.h"
#include "station/alarms/NotifyTexts.h"
#include "station/data/WallTime.h"

#include <QJsonDocument>
#include <QUrl>

#include <sodium.h>

#include <climits>

namespace station::notify {

namespace {

using FT = FieldType;

// Longest name or serial, counted after trimming.
constexpr int LongestName = 100;
constexpr int LongestNote = 500;
constexpr int LongestUrl = 2000;
// Seven days: 604800 seconds.
constexpr int LongestDelaySeconds = 7 * 24 * 3600;

// The internal form of a time: UTC with a literal Z. Wall is the same without a zone, for local
// times.
const QString Utc = QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'");
const QString Wall = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// A field with `given` false is never taken from a request; CheckRow rejects it.
ConfigField f(const char* json, const char* column, FieldType type, const QString& words, bool given = true) {
    return {QLatin1String(json), QLatin1String(column), type, words, given};
}

// The list must follow ConfigKind's order, because TableOf indexes it by int(kind). The sixth
// string of each entry is the ORDER BY of its reads.
QList<ConfigTable> makeTables() {
    const QString name = QStringLiteral("Όνομα");
    return {
        {ConfigKind::Recipients,
         QStringLiteral("recipients"),
         QStringLiteral("recipient"),
         QStringLiteral("Alarm_Recipients"),
         QStringLiteral("ARc_Id"),
         QStringLiteral("ARc_Name, ARc_Id"),
         {f("name", "ARc_Name", FT::Text, name), f("email", "ARc_Email", FT::Text, QStringLiteral("E-mail")),
          f("webhook", "ARc_Webhook", FT::Text, QStringLiteral("Webhook")),
          f("secret", "ARc_Secret", FT::Secret, QStringLiteral("Μυστικό κλειδί")),
          f("schedule", "ARc_Schedule", FT::Integer, QStringLiteral("Ωράριο")),
          f("disabled", "ARc_Disabled", FT::Boolean, QStringLiteral("Απενεργοποιημένος"))}},
        {ConfigKind::Schedules,
         QStringLiteral("schedules"),
         QStringLiteral("schedule"),
         QStringLiteral("Alarm_Schedules"),
         QStringLiteral("ASc_Id"),
         QStringLiteral("ASc_Name, ASc_Id"),
         {f("name", "ASc_Name", FT::Text, name),
          f("periods", "ASc_Periods", FT::Json, QStringLiteral("Περίοδοι"))}},
        {ConfigKind::Policies,
         QStringLiteral("policies"),
         QStringLiteral("policy"),
         QStringLiteral("Alarm_Policies"),
         QStringLiteral("APo_Id"),
         QStringLiteral("APo_Name, APo_Id"),
         {f("name", "APo_Name", FT::Text, name), f("steps", "APo_Steps", FT::Json, QStringLiteral("Βήματα")),
          f("repeatMinutes", "APo_RepeatMinutes", FT::Integer, QStringLiteral("Επανάληψη (λεπτά)")),
          f("until", "APo_Until", FT::Text, QStringLiteral("Έως"))}},
        {ConfigKind::Rules,
         QStringLiteral("rules"),
         QStringLiteral("rule"),
         QStringLiteral("Alarm_Rules"),
         QStringLiteral("ARu_Id"),
         QStringLiteral("ARu_Order, ARu_Id"),
         {f("name", "ARu_Name", FT::Text, name),
          f("order", "ARu_Order", FT::Integer, QStringLiteral("Σειρά")),
          f("serial", "ARu_Serial", FT::Text, QStringLiteral("Σύστημα")),
          f("point", "ARu_Point", FT::Integer, QStringLiteral("Σημείο")),
          f("kinds", "ARu_Kinds", FT::Json, QStringLiteral("Είδη")),
          f("delaySeconds", "ARu_DelaySeconds", FT::Integer, QStringLiteral("Καθυστέρηση (δευτερόλεπτα)")),
          f("notifyClear", "ARu_NotifyClear", FT::Boolean, QStringLiteral("Ειδοποίηση λήξης")),
          f("policy", "ARu_Policy", FT::Integer, QStringLiteral("Πολιτική")),
          f("disabled", "ARu_Disabled", FT::Boolean, QStringLiteral("Απενεργοποιημένος"))}},
        {ConfigKind::Maintenance,
         QStringLiteral("maintenance"),
         QStringLiteral("maintenance"),
         QStringLiteral("Alarm_Maintenance"),
         QStringLiteral("AMa_Id"),
         QStringLiteral("AMa_From DESC, AMa_Id DESC"),
         {f("serial", "AMa_Serial", FT::Text, QStringLiteral("Σύστημα")),
          f("from", "AMa_From", FT::Time, QStringLiteral("Από")),
          f("to", "AMa_To", FT::Time, QStringLiteral("Έως")),
          f("reason", "AMa_Reason", FT::Text, QStringLiteral("Αιτία")),
          f("by", "AMa_By", FT::Text, QStringLiteral("Από τον χρήστη"), false)}},
    };
}

// Columns in field order; rowsOf, InsertRow and UpdateRow all pair values with fields by this
// order.
QString columnList(const ConfigTable& t) {
    QStringList columns;
    for (const ConfigField& field : t.fields)
        columns.append(field.column);
    return columns.join(QStringLiteral(", "));
}

// A column's value in the internal form of a row.
QJsonValue internalValue(const ConfigField& field, const QVariant& v) {
    // Booleans come first, so a null column reads as false rather than null.
    if (field.type == FT::Boolean)
        return v.toInt() != 0;
    if (v.isNull() || !v.isValid())
        return QJsonValue::Null;
    switch (field.type) {
    case FT::Integer:
        return v.toLongLong();
    case FT::Json: {
        // Wrapping the text in brackets lets a scalar parse too: stored "42" becomes "[42]" and
        // gives 42. Text that does not parse gives an empty array, so null.
        const QJsonArray wrapped = QJsonDocument::fromJson("[" + v.toString().toUtf8() + "]").array();
        return wrapped.isEmpty() ? QJsonValue(QJsonValue::Null) : wrapped.first();
    }
    case FT::Time: {
        const QDateTime t = UtcOf(v);
        return t.isValid() ? QJsonValue(t.toString(Utc)) : QJsonValue(QJsonValue::Null);
    }
    default:
        return v.toString();
    }
}

// A non-string or malformed value gives an invalid QDateTime, which callers test with isValid.
QDateTime utcOf(const QJsonValue& v) {
    QDateTime t = QDateTime::fromString(v.toString(), Utc);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// A value of the internal form as the table binds it.
QVariant bindValue(const ConfigField& field, const QJsonValue& v) {
    switch (field.type) {
    case FT::Boolean:
        return v.toBool() ? 1 : 0;
    case FT::Integer:
        // JSON numbers are doubles and are truncated to an integer here; Checker::whole has
        // already rejected fractions.
        return v.isDouble() ? QVariant(qlonglong(v.toDouble())) : QVariant(QMetaType::fromType<qlonglong>());
    case FT::Json:
        return v.isNull() || v.isUndefined()
                   ? QVariant(QMetaType::fromType<QString>())
                   : QVariant(QString::fromUtf8(
                         QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
    case FT::Time:
        return v.isString() ? QVariant(utcOf(v)) : QVariant(QMetaType::fromType<QDateTime>());
    default:
        return v.isString() ? QVariant(v.toString()) : QVariant(QMetaType::fromType<QString>());
    }
}

// The id is selected first, so field i is at r[i + 1]. `where` is either empty or begins with a
// space. A closed connection fails without a query.
bool rowsOf(db::DbConnection& conn, const ConfigTable& t, const QString& where, const QVariantList& binds,
            RowForm form, QList<QJsonObject>* all) {
    QStringList columns;
    QList<QVariantList> rows;
    if (!conn.isOpen() || !conn.read(QStringLiteral("SELECT %1, %2 FROM %3%4 ORDER BY %5")
                                         .arg(t.idColumn, columnList(t), t.table, where, t.order),
                                     binds, &columns, &rows))
        return false;
    for (const QVariantList& r : rows) {
        QJsonObject o{{QStringLiteral("id"), r[0].toLongLong()}};
        for (qsizetype i = 0; i < t.fields.size(); ++i)
            o.insert(t.fields[i].json, internalValue(t.fields[i], r[i + 1]));
        all->append(form == RowForm::Api ? ApiRow(t, o) : o);
    }
    return true;
}

// A text without control characters; with `lines`, line ends allowed.
bool plainText(const QString& s, bool lines = false) {
    // Control characters are rejected, except \n and \r when `lines` is set; Unicode line and
    // paragraph separators are always rejected.
    return std::none_of(s.begin(), s.end(), [lines](QChar c) {
        return (c.category() == QChar::Other_Control && !(lines && (c == u'\n' || c == u'\r'))) ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

// The checks of one row, field by field; each false after noting what is wrong.
class Checker {
public:
    // Holds the row by reference, so each check normalises it in place; `fault` may be null.
    Checker(const ConfigTable& t, QJsonObject& row, const References& refs, alarms::FieldFault* fault)
        : t_(t)
        , row_(row)
        , refs_(refs)
        , fault_(fault) {}

    bool fail(const QString& key, const QString& text) {
        if (fault_)
            *fault_ = {key, text};
        return false;
    }
    QString words(const QString& key) const { return t_.field(key) ? t_.field(key)->words : key; }
    QJsonValue value(const QString& key) const { return row_.value(key); }
    // Missing, null, or text that is only whitespace.
    bool absent(const QString& key) const {
        const QJsonValue v = row_.value(key);
        return v.isNull() || v.isUndefined() || (v.isString() && v.toString().trimmed().isEmpty());
    }

    // Must be a string of 1 to 100 plain characters after trimming; written back trimmed.
    bool name() {
        const QString n = value(QStringLiteral("name")).toString().trimmed();
        if (!value(QStringLiteral("name")).isString() || n.isEmpty() || n.size() > LongestName ||
            !plainText(n))
            return fail(QStringLiteral("name"), text::NameField);
        row_[QStringLiteral("name")] = n;
        return true;
    }
    // A whole number within [low, high]; missing: the fallback, or null when there is none.
    bool whole(const QString& key, qint64 low, qint64 high, std::optional<qint64> fallback) {
        if (absent(key)) {
            row_[key] = fallback ? QJsonValue(*fallback) : QJsonValue(QJsonValue::Null);
            return true;
        }
        const QJsonValue v = value(key);
        const double d = v.toDouble();
        if (!v.isDouble() || d != double(qint64(d)) || d < double(low) || d > double(high))
            return fail(key, text::WholeField.arg(words(key)).arg(low).arg(high));
        return true;
    }
    // Missing or null becomes false; anything but a JSON bool, such as "true", fails.
    bool toggle(const QString& key) {
        const QJsonValue v = value(key);
        if (v.isNull() || v.isUndefined())
            row_[key] = false;
        else if (!v.isBool())
            return fail(key, text::ToggleField.arg(words(key)));
        return true;
    }
    // A text or null; an empty text is null.
    bool optionalText(const QString& key, int longest, bool lines = false) {
        if (absent(key)) {
            row_[key] = QJsonValue::Null;
            return true;
        }
        const QString s = value(key).toString().trimmed();
        if (!value(key).isString() || s.size() > longest || !plainText(s, lines))
            return fail(key,
                        key == u"reason" ? text::NoteField : text::TextField.arg(words(key)).arg(longest));
        row_[key] = s;
        return true;
    }
    // Optional; when given it must be a serial read from Systems_Info.
    bool serial() {
        if (!optionalText(QStringLiteral("serial"), LongestName))
            return false;
        const QString s = value(QStringLiteral("serial")).toString();
        if (!s.isEmpty() && !refs_.serials.contains(s))
            return fail(QStringLiteral("serial"), text::NoSystem.arg(s));
        return true;
    }
    // Order of checks: name, email of at most 254, webhook; then their forms; then at least one
    // channel, reported on the email field; then secret, schedule and disabled.
    bool recipient(QString* madeSecret) {
        if (!name() || !optionalText(QStringLiteral("email"), 254) ||
            !optionalText(QStringLiteral("webhook"), LongestUrl))
            return false;
        const QString email = value(QStringLiteral("email")).toString();
        if (!email.isEmpty() && !alarms::MailAddressValid(email))
            return fail(QStringLiteral("email"), text::EmailField.arg(email));
        const QString webhook = value(QStringLiteral("webhook")).toString();
        const QUrl url(webhook, QUrl::StrictMode);
        // A webhook needs http or https, a host and no user info in the URL.
        if (!webhook.isEmpty() && (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") ||
                                   url.host().isEmpty() || !url.userInfo().isEmpty()))
            return fail(QStringLiteral("webhook"), text::WebhookField.arg(webhook));
        if (email.isEmpty() && webhook.isEmpty())
            return fail(QStringLiteral("email"), text::NoChannel);
        if (!secret(!webhook.isEmpty(), madeSecret) ||
            !whole(QStringLiteral("schedule"), 1, LLONG_MAX, std::nullopt))
            return false;
        const QJsonValue schedule = value(QStringLiteral("schedule"));
        if (!schedule.isNull() && !refs_.schedules.contains(schedule.toInteger()))
            return fail(QStringLiteral("schedule"), text::NoSchedule.arg(schedule.toInteger()));
        return toggle(QStringLiteral("disabled"));
    }
    // Blank with a webhook: 32 random bytes from libsodium become 64 hex characters, stored in the
    // row and returned through `made`. A given secret must be 16 to 256 printable ASCII characters
    // with no space. CheckRow keeps the existing secret for a blank one, so only a row without one
    // gets here blank.
    bool secret(bool needed, QString* made) {
        const QString key = QStringLiteral("secret");
        if (absent(key)) {
            row_[key] = QJsonValue::Null;
            if (!needed)
                return true;
            // A webhook is always signed: without a secret of the site's, the station makes one.
            unsigned char bytes[32];
            randombytes_buf(bytes, sizeof bytes);
            *made =
                QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
            row_[key] = *made;
            return true;
        }
        const QString s = value(key).toString();
        const bool ascii =
            std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
        if (!value(key).isString() || s.size() < 16 || s.size() > 256 || !ascii)
            return fail(key, text::SecretField);
        return true;
    }
    bool schedule() {
        if (!name())
            return false;
        // A fault from ParsePeriods is written straight to fault_; the periods are stored in
        // PeriodsJson's form.
        const auto days = alarms::ParsePeriods(value(QStringLiteral("periods")), fault_);
        if (!days)
            return false;
        row_[QStringLiteral("periods")] = alarms::PeriodsJson(*days);
        return true;
    }
    bool policy() {
        if (!name())
            return false;
        const auto steps = alarms::ParseSteps(value(QStringLiteral("steps")), fault_);
        if (!steps)
            return false;
        // Every step's recipient must exist. The fault key counts steps from 1: an unknown id in
        // the second step gives "steps[2].recipients".
        for (qsizetype i = 0; i < steps->size(); ++i) {
            for (qint64 id : (*steps)[i].recipients) {
                if (!refs_.recipients.contains(id))
                    return fail(QStringLiteral("steps[%1].recipients").arg(i + 1),
                                text::NoRecipient.arg(i + 1).arg(id));
            }
        }
        row_[QStringLiteral("steps")] = alarms::StepsJson(*steps);
        // A missing until becomes the key of Until::Ack before it is parsed.
        if (absent(QStringLiteral("until")))
            row_[QStringLiteral("until")] = alarms::UntilKey(alarms::Until::Ack);
        return whole(QStringLiteral("repeatMinutes"), 0, alarms::LongestWaitMinutes, 0) &&
               alarms::ParseUntil(value(QStringLiteral("until")), fault_).has_value();
    }
    bool rule() {
        // order defaults to 0 within ±1000000; point, 1 to 99, may be null.
        if (!name() || !whole(QStringLiteral("order"), -1000000, 1000000, 0) || !serial() ||
            !whole(QStringLiteral("point"), 1, 99, std::nullopt))
            return false;
        const auto kinds = alarms::ParseKinds(value(QStringLiteral("kinds")), fault_);
        if (!kinds)
            return false;
        // An empty list of kinds is stored as null.
        row_[QStringLiteral("kinds")] =
            kinds->isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonArray::fromStringList(*kinds);
        if (!whole(QStringLiteral("delaySeconds"), 0, LongestDelaySeconds, 0) ||
            !toggle(QStringLiteral("notifyClear")) || !toggle(QStringLiteral("disabled")))
            return false;
        // Unlike the other ids, a policy is required, and it must exist.
        if (absent(QStringLiteral("policy")))
            return fail(QStringLiteral("policy"), text::PolicyNeeded);
        if (!whole(QStringLiteral("policy"), 1, LLONG_MAX, std::nullopt))
            return false;
        if (!refs_.policies.contains(value(QStringLiteral("policy")).toInteger()))
            return fail(QStringLiteral("policy"),
                        text::NoPolicy.arg(value(QStringLiteral("policy")).toInteger()));
        return true;
    }
    // from and to are already in the internal UTC form here, converted by CheckRow or read so, and
    // to must be strictly later than from.
    bool maintenance() {
        if (!serial() || !optionalText(QStringLiteral("reason"), LongestNote, true))
            return false;
        for (const QString& key : {QStringLiteral("from"), QStringLiteral("to")}) {
            if (!utcOf(value(key)).isValid())
                return fail(key, text::TimeField.arg(words(key), QString()));
        }
        if (utcOf(value(QStringLiteral("to"))) <= utcOf(value(QStringLiteral("from"))))
            return fail(QStringLiteral("to"), text::EndBeforeStart);
        return true;
    }

private:
    const ConfigTable& t_;
    QJsonObject& row_;
    const References& refs_;
    alarms::FieldFault* fault_;
};

// The text of a value for a list of changes: empty for null, times as local wall-clock, numbers as
// integers, arrays and objects as compact JSON.
QString changeText(const ConfigField& field, const QJsonValue& v) {
    if (v.isNull() || v.isUndefined())
        return {};
    if (field.type == FT::Time)
        return utcOf(v).toLocalTime().toString(Wall);
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble())
        return QString::number(v.toInteger());
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

std::optional<qint64> optionalId(const QJsonValue& v) {
    return v.isDouble() ? std::optional<qint64>(v.toInteger()) : std::nullopt;
}

} // namespace

// A linear search by JSON key; null when no field has it.
const ConfigField* ConfigTable::field(const QString& json) const {
    const auto it =
        std::find_if(fields.begin(), fields.end(), [&](const ConfigField& f) { return f.json == json; });
    return it == fields.end() ? nullptr : &*it;
}

// Built once, on the first call.
const QList<ConfigTable>& ConfigTables() {
    static const QList<ConfigTable> tables = makeTables();
    return tables;
}

const ConfigTable& TableOf(ConfigKind kind) {
    return ConfigTables()[int(kind)];
}

std::optional<QList<QJsonObject>> ReadRows(db::DbConnection& conn, const ConfigTable& table, RowForm form) {
    QList<QJsonObject> rows;
    if (!rowsOf(conn, table, {}, {}, form, &rows))
        return std::nullopt;
    return rows;
}

// An empty object when no row has that id; nothing only when the read failed.
std::optional<QJsonObject> ReadRow(db::DbConnection& conn, const ConfigTable& table, qint64 id,
                                   RowForm form) {
    QList<QJsonObject> rows;
    if (!rowsOf(conn, table, QStringLiteral(" WHERE %1 = ?").arg(table.idColumn), {id}, form, &rows))
        return std::nullopt;
    return rows.isEmpty() ? QJsonObject() : rows.first();
}

// Every recipient, schedule and policy id and every system serial, read fresh; nothing if any read
// fails.
std::optional<References> ReadReferences(db::DbConnection& conn) {
    References refs;
    const auto ids = [&conn](const QString& statement, QSet<qint64>* into) {
        QStringList columns;
        QList<QVariantList> rows;
        if (!conn.read(statement, {}, &columns, &rows))
            return false;
        for (const QVariantList& r : rows)
            into->insert(r[0].toLongLong());
        return true;
    };
    QStringList columns;
    QList<QVariantList> serials;
    if (!conn.isOpen() || !ids(QStringLiteral("SELECT ARc_Id FROM Alarm_Recipients"), &refs.recipients) ||
        !ids(QStringLiteral("SELECT ASc_Id FROM Alarm_Schedules"), &refs.schedules) ||
        !ids(QStringLiteral("SELECT APo_Id FROM Alarm_Policies"), &refs.policies) ||
        !conn.read(QStringLiteral("SELECT SyI_Serialnumber FROM Systems_Info"), {}, &columns, &serials))
        return std::nullopt;
    for (const QVariantList& r : serials)
        refs.serials.insert(r[0].toString());
    return refs;
}

std::optional<Checked> CheckRow(const ConfigTable& table, const QJsonObject& before,
                                const QJsonObject& request, const References& refs,
                                alarms::FieldFault* fault) {
    // The merge starts from the row before (empty for a new row), so fields the request leaves out
    // are checked with their old values.
    Checked out{before, {}};
    for (auto it = request.begin(); it != request.end(); ++it) {
        // What a page sends back of a row it read: not for changing.
        if (it.key() == u"id" || it.key() == u"secretSet")
            continue;
        // A secret left blank keeps the one there is: a page never has it to send back.
        if (it.key() == u"secret" &&
            (it.value().isNull() || (it.value().isString() && it.value().toString().isEmpty())) &&
            before.contains(it.key()))
            continue;
        const ConfigField* field = table.field(it.key());
        // One unknown key, or one never taken from a request, rejects the whole request.
        if (!field || !field->given) {
            if (fault)
                *fault = {it.key(), text::UnknownField.arg(it.key())};
            return std::nullopt;
        }
        QJsonValue v = it.value();
        if (field->type == FT::Time && !v.isNull()) {
            const std::optional<QDateTime> wall = data::parseWallTime(v.toString());
            if (!v.isString() || !wall) {
                if (fault)
                    *fault = {field->json, text::TimeField.arg(field->words, v.toVariant().toString())};
                return std::nullopt;
            }
            // The wall time is read as this station's local time and stored in the internal UTC
            // form.
            v = QDateTime(wall->date(), wall->time(), Qt::LocalTime).toUTC().toString(Utc);
        }
        out.row.insert(field->json, v);
    }
    // Checker writes its normalised values into out.row; out.madeSecret stays empty unless a
    // secret was made.
    Checker check(table, out.row, refs, fault);
    bool ok = false;
    switch (table.kind) {
    case ConfigKind::Recipients:
        ok = check.recipient(&out.madeSecret);
        break;
    case ConfigKind::Schedules:
        ok = check.schedule();
        break;
    case ConfigKind::Policies:
        ok = check.policy();
        break;
    case ConfigKind::Rules:
        ok = check.rule();
        break;
    case ConfigKind::Maintenance:
        ok = check.maintenance();
        break;
    }
    if (!ok)
        return std::nullopt;
    return out;
}

// Every field is bound in field order; one missing from the row binds as null. On PostgreSQL
// RETURNING yields the new id, elsewhere the id is the one the write reports.
std::optional<qint64> InsertRow(db::DbConnection& conn, const ConfigTable& table, const QJsonObject& row) {
    QVariantList binds;
    QStringList marks;
    for (const ConfigField& field : table.fields) {
        binds.append(bindValue(field, row.value(field.json)));
        marks.append(QStringLiteral("?"));
    }
    QString statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table.table, columnList(table), marks.join(QStringLiteral(", ")));
    if (conn.kind() == db::DbKind::PostgreSql)
        statement += QStringLiteral(" RETURNING ") + table.idColumn;
    QVariant id;
    if (!conn.write(statement, binds, nullptr, &id))
        return std::nullopt;
    return id.toLongLong();
}

// Every field is written, not only those changed, so the row must be whole, as CheckRow's merge
// makes it; the id is bound last for the WHERE.
bool UpdateRow(db::DbConnection& conn, const ConfigTable& table, qint64 id, const QJsonObject& row) {
    QVariantList binds;
    QStringList sets;
    for (const ConfigField& field : table.fields) {
        binds.append(bindValue(field, row.value(field.json)));
        sets.append(field.column + QStringLiteral(" = ?"));
    }
    binds.append(id);
    return conn.write(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                          .arg(table.table, sets.join(QStringLiteral(", ")), table.idColumn),
                      binds);
}

bool DeleteRow(db::DbConnection& conn, const ConfigTable& table, qint64 id) {
    return conn.write(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table.table, table.idColumn), {id});
}

// An empty string when free, a text naming the first user when in use, nothing when a read failed.
// A recipient is found by scanning policies' steps in name order, with unreadable steps counted as
// none; schedules and policies take the first name in order. Rules and maintenance are never in
// use.
std::optional<QString> InUse(db::DbConnection& conn, const ConfigTable& table, qint64 id) {
    QStringList columns;
    QList<QVariantList> rows;
    switch (table.kind) {
    case ConfigKind::Recipients: {
        const auto policies = ReadRows(conn, TableOf(ConfigKind::Policies), RowForm::Internal);
        if (!policies)
            return std::nullopt;
        for (const QJsonObject& p : *policies) {
            for (const alarms::Step& s : alarms::ParseSteps(p.value(QStringLiteral("steps")), nullptr)
                                             .value_or(QList<alarms::Step>{})) {
                if (s.recipients.contains(id))
                    return text::RecipientInUse.arg(p.value(QStringLiteral("name")).toString());
            }
        }
        return QString();
    }
    case ConfigKind::Schedules:
        if (!conn.read(QStringLiteral(
                           "SELECT ARc_Name FROM Alarm_Recipients WHERE ARc_Schedule = ? ORDER BY ARc_Name"),
                       {id}, &columns, &rows))
            return std::nullopt;
        return rows.isEmpty() ? QString() : text::ScheduleInUse.arg(rows[0][0].toString());
    case ConfigKind::Policies:
        if (!conn.read(
                QStringLiteral("SELECT ARu_Name FROM Alarm_Rules WHERE ARu_Policy = ? ORDER BY ARu_Name"),
                {id}, &columns, &rows))
            return std::nullopt;
        return rows.isEmpty() ? QString() : text::PolicyInUse.arg(rows[0][0].toString());
    default:
        return QString();
    }
}

// The secret is replaced by its key plus "Set": true when the secret is a non-empty text, else
// false; times become local wall-clock text or null.
QJsonObject ApiRow(const ConfigTable& table, const QJsonObject& internal) {
    QJsonObject o = internal;
    for (const ConfigField& field : table.fields) {
        const QJsonValue v = internal.value(field.json);
        if (field.type == FT::Secret) {
            o.remove(field.json);
            o.insert(field.json + QStringLiteral("Set"), v.isString() && !v.toString().isEmpty());
        } else if (field.type == FT::Time) {
            o.insert(field.json, v.isString() ? QJsonValue(utcOf(v).toLocalTime().toString(Wall))
                                              : QJsonValue(QJsonValue::Null));
        }
    }
    return o;
}

// A field counts as changed when its text or its JSON type differs, so null to "" counts, both
// texts being empty. A secret's change never shows its values.
QJsonArray Changes(const ConfigTable& table, const QJsonObject& before, const QJsonObject& after) {
    QJsonArray changes;
    for (const ConfigField& field : table.fields) {
        const QJsonValue b = before.value(field.json);
        const QJsonValue a = after.value(field.json);
        if (changeText(field, b) == changeText(field, a) && b.type() == a.type())
            continue;
        if (field.type == FT::Secret)
            changes.append(
                QJsonObject{{QStringLiteral("field"), field.json}, {QStringLiteral("changed"), true}});
        else
            changes.append(QJsonObject{{QStringLiteral("field"), field.json},
                                       {QStringLiteral("before"), changeText(field, b)},
                                       {QStringLiteral("after"), changeText(field, a)}});
    }
    return changes;
}

// A failed read of any of the five tables gives nothing. Unreadable periods, steps or until give
// an empty week, no steps or Ack.
std::optional<alarms::Setup> ReadSetup(db::DbConnection& conn) {
    alarms::Setup s;
    const auto rows = [&conn](ConfigKind kind) { return ReadRows(conn, TableOf(kind), RowForm::Internal); };
    const auto recipients = rows(ConfigKind::Recipients);
    const auto schedules = rows(ConfigKind::Schedules);
    const auto policies = rows(ConfigKind::Policies);
    const auto rules = rows(ConfigKind::Rules);
    const auto maintenance = rows(ConfigKind::Maintenance);
    if (!recipients || !schedules || !policies || !rules || !maintenance)
        return std::nullopt;
    const auto text = [](const QJsonObject& o, const char* key) {
        return o.value(QLatin1String(key)).toString();
    };
    const auto id = [](const QJsonObject& o) { return o.value(QStringLiteral("id")).toInteger(); };
    for (const QJsonObject& o : *recipients)
        s.recipients.append({id(o), text(o, "name"), text(o, "email"), text(o, "webhook"), text(o, "secret"),
                             optionalId(o.value(QStringLiteral("schedule"))),
                             o.value(QStringLiteral("disabled")).toBool()});
    for (const QJsonObject& o : *schedules)
        s.schedules.append({id(o), text(o, "name"),
                            alarms::ParsePeriods(o.value(QStringLiteral("periods")), nullptr)
                                .value_or(std::array<QList<alarms::Period>, 7>{})});
    for (const QJsonObject& o : *policies)
        s.policies.append(
            {id(o), text(o, "name"),
             alarms::ParseSteps(o.value(QStringLiteral("steps")), nullptr).value_or(QList<alarms::Step>{}),
             int(o.value(QStringLiteral("repeatMinutes")).toInteger()),
             alarms::ParseUntil(o.value(QStringLiteral("until")), nullptr).value_or(alarms::Until::Ack)});
    for (const QJsonObject& o : *rules) {
        const auto kinds = alarms::ParseKinds(o.value(QStringLiteral("kinds")), nullptr);
        const auto point = optionalId(o.value(QStringLiteral("point")));
        // A rule whose kinds cannot be read takes nothing rather than everything.
        s.rules.append(
            {id(o), text(o, "name"), int(o.value(QStringLiteral("order")).toInteger()), text(o, "serial"),
             point ? std::optional<int>(int(*point)) : std::nullopt, kinds.value_or(QStringList()),
             int(o.value(QStringLiteral("delaySeconds")).toInteger()),
             o.value(QStringLiteral("notifyClear")).toBool(), o.value(QStringLiteral("policy")).toInteger(),
             o.value(QStringLiteral("disabled")).toBool() || !kinds});
    }
    // Times that cannot be read give invalid QDateTimes.
    for (const QJsonObject& o : *maintenance)
        s.maintenance.append({id(o), text(o, "serial"), utcOf(o.value(QStringLiteral("from"))),
                              utcOf(o.value(QStringLiteral("to")))});
    return s;
}

} // namespace station::notify
