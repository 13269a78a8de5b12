/*
 * Composes the alarm notices sent to one recipient from the same lines: a subject, a plain text,
 * an HTML page and a compact JSON payload. ComposeAlarms first drops repeated alarm and event
 * pairs and orders the lines. It then counts them once into a Tally, which the subject, both
 * bodies and the payload's counts all read. Only the first ListedAlarms lines are written out in
 * full, and the rest show only in the counts. Beside these, the file builds mail headers, with RFC
 * 2047 encoded words for text that is not plain ASCII, links into the station, and an HMAC-SHA-256
 * signature over a timestamp and a body.
 */
#include "alarms/Message.h"

#include "alarms/AlarmWords.h"
#include "alarms/Plan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <sodium.h>

#include <algorithm>

namespace alarms {

namespace {

// The prefix of every subject, the test message's included.
const QString Brand = QStringLiteral("[VALCORIN] ");

// How many names the subject carries before "…".
constexpr int SubjectNames = 3;

// An event's place in notice::All; an event missing from it gets notice::All.size(), so it sorts
// after all the listed ones.
int eventOrder(const QString& event) {
    const qsizetype i = notice::All.indexOf(event);
    return i < 0 ? int(notice::All.size()) : int(i);
}

// "1 νέος συναγερμός", "3 νέοι συναγερμοί" …
QString countWords(const QString& event, int n) {
    // Any event other than the three named here is worded as ended; sectionWords falls back the
    // same way.
    const bool one = n == 1;
    if (event == notice::Active)
        return one ? QStringLiteral("1 νέος συναγερμός") : QStringLiteral("%1 νέοι συναγερμοί").arg(n);
    if (event == notice::Escalated)
        return one ? QStringLiteral("1 συναγερμός χωρίς επιβεβαίωση")
                   : QStringLiteral("%1 συναγερμοί χωρίς επιβεβαίωση").arg(n);
    if (event == notice::Repeat)
        return one ? QStringLiteral("1 υπενθύμιση") : QStringLiteral("%1 υπενθυμίσεις").arg(n);
    return one ? QStringLiteral("1 συναγερμός έληξε") : QStringLiteral("%1 συναγερμοί έληξαν").arg(n);
}

// A section's heading in the body.
QString sectionWords(const QString& event) {
    if (event == notice::Active)
        return QStringLiteral("Νέοι συναγερμοί");
    if (event == notice::Escalated)
        return QStringLiteral("Συναγερμοί χωρίς επιβεβαίωση");
    if (event == notice::Repeat)
        return QStringLiteral("Υπενθύμιση: συναγερμοί ακόμη χωρίς επιβεβαίωση");
    return QStringLiteral("Συναγερμοί που έληξαν");
}

// The time as the recipient's zone shows it; an invalid time gives an empty string, so the
// "Ενεργός από" line can still appear with no value.
QString timeWords(const QDateTime& utc, const QTimeZone& zone) {
    return utc.isValid() ? utc.toTimeZone(zone).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QString();
}

QJsonValue utcJson(const QDateTime& utc) {
    // UTC, with a literal Z after the seconds; an invalid time becomes JSON null.
    return utc.isValid() ? QJsonValue(utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")))
                         : QJsonValue(QJsonValue::Null);
}

// An empty field is written as null, not as an empty string.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The system an alarm is about, as the message names it: "ΘΑΛΑΜΟΣ (VC1F-00101)"; an alarm of no
// system by its kind.
QString systemWords(const AlarmView& a) {
    // An alarm with no serial is named by its kind's words, and a system with a blank name by its
    // serial alone.
    if (a.serial.isEmpty())
        return KindWords(a.kind);
    const QString name = OneLine(a.system).trimmed();
    return name.isEmpty() ? a.serial : QStringLiteral("%1 (%2)").arg(name, a.serial);
}

// The first line of an alarm: its system and its sensor or channel.
QString headWords(const AlarmView& a) {
    // With a point name the head reads "system words, point name"; without one it is the system
    // words alone.
    const QString point = OneLine(a.pointName).trimmed();
    return point.isEmpty() ? systemWords(a) : QStringLiteral("%1, %2").arg(systemWords(a), point);
}

QString whatWords(const AlarmView& a) {
    const QString text = OneLine(a.text).trimmed();
    return text.isEmpty() ? KindWords(a.kind) : text;
}

// The lines of an alarm under its heading, label and value, in order.
QList<std::pair<QString, QString>> detailsOf(const MessageLine& line, const MessageInput& in) {
    const AlarmView& a = line.alarm;
    QList<std::pair<QString, QString>> d;
    // The value line appears only when it is not blank, the active time always, the end only when
    // valid, and the state only when set.
    if (const QString value = OneLine(a.value).trimmed(); !value.isEmpty())
        d.append({QStringLiteral("Τελευταία τιμή"), value});
    d.append({QStringLiteral("Ενεργός από"), timeWords(a.activeSince, in.zone)});
    if (a.clearedAt.isValid())
        d.append({QStringLiteral("Έληξε"), timeWords(a.clearedAt, in.zone)});
    if (!a.state.isEmpty())
        d.append({QStringLiteral("Κατάσταση"), StateWords(a.state)});
    return d;
}

// The lines in the order a message lists them: by what they tell, then by time; each alarm once per
// event.
QList<MessageLine> ordered(const QList<MessageLine>& lines) {
    QList<MessageLine> out;
    QSet<QString> seen;
    for (const MessageLine& l : lines) {
        // The alarm is told by its id, or by its key when the id is 0, joined to the event by '|',
        // so one alarm can still appear once for each event.
        const QString id = (l.alarm.id ? QString::number(l.alarm.id) : l.alarm.key) + u'|' + l.event;
        // The first line wins, and later duplicates are dropped before sorting.
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(l);
        }
    }
    // The sort keys are the event's place in notice::All, then activeSince, then id, with earlier
    // and smaller values first. The sort is stable, so lines equal on all three keep their input
    // order.
    std::stable_sort(out.begin(), out.end(), [](const MessageLine& a, const MessageLine& b) {
        if (eventOrder(a.event) != eventOrder(b.event))
            return eventOrder(a.event) < eventOrder(b.event);
        if (a.alarm.activeSince != b.alarm.activeSince)
            return a.alarm.activeSince < b.alarm.activeSince;
        return a.alarm.id < b.alarm.id;
    });
    return out;
}

// What the message holds, counted.
struct Tally {
    // Keyed by eventOrder, so walking the map follows notice::All order, as the subject and the
    // section counts expect.
    QMap<int, std::pair<QString, int>> events; // by order: event, count
    QMap<QString, int> kinds;                  // by the kind's words
    QMap<QString, int> systems;                // by the system's words
    QMap<QString, int> kindKeys, systemKeys;   // by key and serial, for the JSON
    // The names for the subject, each once, in the order of the ordered lines.
    QStringList names;                         // the systems' names, in the order of the lines
};

// Counts run over every deduplicated line and not just the listed ones, so headings, the subject
// and the JSON totals include lines cut off by ListedAlarms.
Tally tally(const QList<MessageLine>& lines) {
    Tally t;
    for (const MessageLine& l : lines) {
        auto& e = t.events[eventOrder(l.event)];
        e.first = l.event;
        ++e.second;
        ++t.kinds[KindWords(l.alarm.kind)];
        ++t.systems[systemWords(l.alarm)];
        ++t.kindKeys[l.alarm.kind];
        ++t.systemKeys[l.alarm.serial];
        // Like systemWords but without the serial in brackets: the kind's words when there is no
        // system, the serial for a blank name, otherwise the name.
        const QString name = l.alarm.serial.isEmpty() ? KindWords(l.alarm.kind)
                                                      : (OneLine(l.alarm.system).trimmed().isEmpty()
                                                             ? l.alarm.serial
                                                             : OneLine(l.alarm.system).trimmed());
        if (!t.names.contains(name))
            t.names.append(name);
    }
    return t;
}

QString subjectOf(const Tally& t) {
    QStringList parts;
    for (const auto& [event, n] : t.events)
        parts.append(countWords(event, n));
    QString subject = Brand + parts.join(QStringLiteral(", "));
    if (!t.names.isEmpty()) {
        // At most SubjectNames names are shown; five names give the first three followed by " …".
        subject += QStringLiteral(": ") + t.names.mid(0, SubjectNames).join(QStringLiteral(", "));
        if (t.names.size() > SubjectNames)
            subject += QStringLiteral(" …");
    }
    return subject;
}

QString countLines(const QMap<QString, int>& counts) {
    QString out;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        out += QStringLiteral("  %1: %2\n").arg(it.key()).arg(it.value());
    return out;
}

QString plainText(const MessageInput& in, const QList<MessageLine>& lines, const Tally& t) {
    QString out = OneLine(in.recipient).trimmed() + QStringLiteral(",\n");
    QString section;
    // Only the first ListedAlarms lines are written out, and the rest show as counts below.
    const qsizetype listed = std::min<qsizetype>(lines.size(), ListedAlarms);
    for (qsizetype i = 0; i < listed; ++i) {
        const MessageLine& l = lines[i];
        // The lines are sorted by event, so a new heading starts each run of one event. Its count
        // is that event's total over all lines, listed or not.
        if (l.event != section) {
            section = l.event;
            out += QStringLiteral("\n%1 (%2):\n")
                       .arg(sectionWords(section))
                       .arg(t.events.value(eventOrder(section)).second);
        }
        out += QStringLiteral("\n* %1\n  %2\n").arg(headWords(l.alarm), whatWords(l.alarm));
        for (const auto& [label, value] : detailsOf(l, in))
            out += QStringLiteral("  %1: %2\n").arg(label, value);
        // The alarm's own link, left out when there is no station URL; an alarm with id 0 gets the
        // link to the list.
        if (const QString url = AlarmUrl(in.stationUrl, l.alarm.id); !url.isEmpty())
            out += QStringLiteral("  ") + url + u'\n';
    }
    // After the cut, the counts by kind and by system cover every line, the listed ones included.
    if (lines.size() > listed) {
        out += QStringLiteral("\nΚαι άλλοι %1 συναγερμοί, που δεν αναφέρονται εδώ ένας ένας.\n")
                   .arg(lines.size() - listed);
        out += QStringLiteral("\nΌλοι ανά είδος:\n") + countLines(t.kinds);
        out += QStringLiteral("\nΌλοι ανά σύστημα:\n") + countLines(t.systems);
    }
    if (const QString url = AlarmUrl(in.stationUrl, 0); !url.isEmpty())
        out += QStringLiteral("\nΟι συναγερμοί στον σταθμό: ") + url + u'\n';
    // "-- " with its trailing space is the usual signature separator that mail readers recognise.
    return out + QStringLiteral("\n-- \nVALCORIN\n");
}

QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

QString htmlCounts(const QString& heading, const QMap<QString, int>& counts) {
    QString out = QStringLiteral("<h3>%1</h3>\n<ul>\n").arg(esc(heading));
    for (auto it = counts.begin(); it != counts.end(); ++it)
        out += QStringLiteral("<li>%1: %2</li>\n").arg(esc(it.key())).arg(it.value());
    return out + QStringLiteral("</ul>\n");
}

QString htmlPage(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"el\">\n<head><meta charset=\"utf-8\"><title>%1</title></head>\n"
               "<body style=\"font-family: sans-serif\">\n%2</body>\n</html>\n")
        .arg(esc(title), body);
}

QString htmlText(const MessageInput& in, const QString& subject, const QList<MessageLine>& lines,
                 const Tally& t) {
    // Every piece of text put into the HTML goes through esc.
    QString body = QStringLiteral("<p>%1,</p>\n").arg(esc(OneLine(in.recipient).trimmed()));
    QString section;
    const qsizetype listed = std::min<qsizetype>(lines.size(), ListedAlarms);
    for (qsizetype i = 0; i < listed; ++i) {
        const MessageLine& l = lines[i];
        // Sections follow the same runs as in the plain text, and each section's list is closed
        // before the next heading opens.
        if (l.event != section) {
            if (!section.isEmpty())
                body += QStringLiteral("</ul>\n");
            section = l.event;
            body += QStringLiteral("<h3>%1 (%2)</h3>\n<ul>\n")
                        .arg(esc(sectionWords(section)))
                        .arg(t.events.value(eventOrder(section)).second);
        }
        body += QStringLiteral("<li><strong>%1</strong><br>\n%2")
                    .arg(esc(headWords(l.alarm)), esc(whatWords(l.alarm)));
        for (const auto& [label, value] : detailsOf(l, in))
            body += QStringLiteral("<br>\n%1: %2").arg(esc(label), esc(value));
        if (const QString url = AlarmUrl(in.stationUrl, l.alarm.id); !url.isEmpty())
            body += QStringLiteral("<br>\n<a href=\"%1\">Ο συναγερμός στον σταθμό</a>").arg(esc(url));
        body += QStringLiteral("</li>\n");
    }
    // Closes the last section's list; with no lines none was opened.
    if (!section.isEmpty())
        body += QStringLiteral("</ul>\n");
    if (lines.size() > listed) {
        body += QStringLiteral("<p>Και άλλοι %1 συναγερμοί, που δεν αναφέρονται εδώ ένας ένας.</p>\n")
                    .arg(lines.size() - listed);
        body += htmlCounts(QStringLiteral("Όλοι ανά είδος"), t.kinds);
        body += htmlCounts(QStringLiteral("Όλοι ανά σύστημα"), t.systems);
    }
    if (const QString url = AlarmUrl(in.stationUrl, 0); !url.isEmpty())
        body += QStringLiteral("<p><a href=\"%1\">Οι συναγερμοί στον σταθμό</a></p>\n").arg(esc(url));
    return htmlPage(subject, body);
}

QJsonObject alarmJson(const MessageLine& l, const QString& stationUrl) {
    const AlarmView& a = l.alarm;
    // An id of 0 is written as null. The text always has words, since whatWords falls back to the
    // kind's.
    return {{QStringLiteral("id"), a.id ? QJsonValue(a.id) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("key"), a.key},
            {QStringLiteral("kind"), a.kind},
            {QStringLiteral("state"), textOrNull(a.state)},
            {QStringLiteral("event"), l.event},
            {QStringLiteral("serial"), textOrNull(a.serial)},
            {QStringLiteral("system"), textOrNull(a.system)},
            {QStringLiteral("point"), a.point ? QJsonValue(*a.point) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("pointName"), textOrNull(a.pointName)},
            {QStringLiteral("text"), whatWords(a)},
            {QStringLiteral("value"), textOrNull(a.value)},
            {QStringLiteral("unit"), textOrNull(a.unit)},
            {QStringLiteral("activeSince"), utcJson(a.activeSince)},
            {QStringLiteral("clearedAt"), utcJson(a.clearedAt)},
            {QStringLiteral("url"), textOrNull(AlarmUrl(stationUrl, a.id))}};
}

// Every event of notice::All gets a count, 0 when none came. "more" is how many lines the alarms
// array leaves out.
QJsonObject countsJson(const Tally& t, qsizetype more) {
    QJsonObject counts;
    for (const QString& event : notice::All)
        counts.insert(event, t.events.value(eventOrder(event)).second);
    counts.insert(QStringLiteral("more"), qint64(more));
    QJsonObject kinds, systems;
    for (auto it = t.kindKeys.begin(); it != t.kindKeys.end(); ++it)
        kinds.insert(it.key(), it.value());
    for (auto it = t.systemKeys.begin(); it != t.systemKeys.end(); ++it)
        systems.insert(it.key(), it.value());
    counts.insert(QStringLiteral("kinds"), kinds);
    counts.insert(QStringLiteral("systems"), systems);
    return counts;
}

QByteArray payloadOf(const MessageInput& in, const QString& subject, const QJsonArray& alarms,
                     const QJsonObject& counts, bool test) {
    // "id" carries the message's key and "sent" its creation time. "test" is added only for a test
    // message and is otherwise absent.
    QJsonObject o{{QStringLiteral("version"), 1},
                  {QStringLiteral("id"), in.key},
                  {QStringLiteral("sent"), utcJson(in.created)},
                  {QStringLiteral("station"), textOrNull(in.stationUrl)},
                  {QStringLiteral("recipient"), in.recipient},
                  {QStringLiteral("summary"), subject},
                  {QStringLiteral("alarms"), alarms},
                  {QStringLiteral("counts"), counts}};
    if (test)
        o.insert(QStringLiteral("test"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The UTF-8 bytes of a text in pieces of at most `most` bytes, never inside a character.
QList<QByteArray> utf8Pieces(const QString& text, qsizetype most) {
    const QByteArray bytes = text.toUtf8();
    QList<QByteArray> pieces;
    qsizetype at = 0;
    while (at < bytes.size()) {
        // Example: with pieces of 45 bytes, a cut that falls on the second byte of a two-byte
        // Greek letter moves back one byte. That piece is then 44 bytes, and the letter starts the
        // next one.
        qsizetype end = std::min(bytes.size(), at + most);
        // Back to a character's first byte (not 10xxxxxx).
        while (end < bytes.size() && end > at && (quint8(bytes[end]) & 0xC0) == 0x80)
            --end;
        pieces.append(bytes.mid(at, end - at));
        at = end;
    }
    return pieces;
}

// True when every character is a space through '~' and none is in forbidden; an empty text passes.
bool printableAscii(const QString& text, const QString& forbidden = {}) {
    return std::all_of(text.begin(), text.end(), [&](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F && !forbidden.contains(c);
    });
}

// RFC 2047 encoded words (UTF-8, base64) on one line: each at most 75 characters, 12 of frame and
// 60 of base64 for 45 bytes.
QByteArray encodedWords(const QString& text) {
    QList<QByteArray> words;
    for (const QByteArray& piece : utf8Pieces(text, 45))
        words.append("=?UTF-8?B?" + piece.toBase64() + "?=");
    // The words are separated by single spaces, which RFC 2047 decoders drop between adjacent
    // encoded words, so the text reads back whole.
    return words.join(' ');
}

} // namespace

// A link into the station's pages through the URL fragment. A URL with no path gets "/", then the
// fragment "/alarms?id=42" for id 42, or "/alarms", the list, for id 0; any fragment already there
// is replaced.
QString AlarmUrl(const QString& stationUrl, qint64 id) {
    if (stationUrl.trimmed().isEmpty())
        return {};
    QUrl url(stationUrl.trimmed());
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    url.setFragment(id ? QStringLiteral("/alarms?id=%1").arg(id) : QStringLiteral("/alarms"));
    return url.toString(QUrl::FullyEncoded);
}

// Control characters (CR, LF and tab among them) and the Unicode line and paragraph separators
// become spaces one for one, so no text can start a new line of a header or body.
QString OneLine(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return out;
}

QByteArray HeaderText(const QString& text) {
    const QString line = OneLine(text);
    // Plain ASCII that contains "=?" is encoded too, so that it cannot be read as the start of an
    // encoded word.
    if (printableAscii(line) && !line.contains(QStringLiteral("=?")))
        return line.toLatin1();
    return encodedWords(line);
}

QByteArray Mailbox(const QString& name, const QString& address) {
    const QString n = OneLine(name).trimmed();
    // The address is put between angle brackets as it is, after OneLine and trimming, and is never
    // encoded.
    const QByteArray angle = '<' + OneLine(address).trimmed().toUtf8() + '>';
    if (n.isEmpty())
        return angle;
    // A name of letters, digits and blanks stands as it is; any other is encoded, so that none of its
    // characters can end the name, start an address or begin an encoded word.
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"=?");
    return (printableAscii(n, specials) ? n.toLatin1() : encodedWords(n)) + ' ' + angle;
}

bool MailAddressValid(const QString& address) {
    static const QRegularExpression mail(
        QStringLiteral("^[^\\s@<>()\\[\\],;:\"\\\\]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    // At most 254 characters, all printable ASCII. The local part may hold anything but whitespace
    // and the listed specials. The domain's labels are letters, digits and inner hyphens, and a
    // domain of a single label with no dot passes.
    return address.size() <= 254 && printableAscii(address) && mail.match(address).hasMatch();
}

std::pair<QString, QString> SplitMailbox(const QString& mailbox) {
    const QString m = mailbox.trimmed();
    // The last '<' is used, so a '<' inside the name does not split it early. "Name <address>"
    // gives the name and the address; text without a closing '>' is all address, with an empty
    // name.
    const qsizetype open = m.lastIndexOf(u'<');
    if (open < 0 || !m.endsWith(u'>'))
        return {QString(), m};
    QString name = m.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    return {name, m.mid(open + 1, m.size() - open - 2).trimmed()};
}

QList<QByteArray> MailHeaders(const MailHeaderInput& in) {
    const QString from = OneLine(in.fromAddress).trimmed();
    const qsizetype at = from.lastIndexOf(u'@');
    QString domain = at < 0 ? QString() : from.mid(at + 1);
    // The Message-ID's domain is what follows the last '@' of the From address. A fixed word is
    // used when that is empty, not ASCII, or holds a space or angle brackets.
    if (domain.isEmpty() || !printableAscii(domain, QStringLiteral(" <>")))
        domain = QStringLiteral("valcorin");
    // Angle brackets and spaces are removed from the key so that it cannot close the Message-ID
    // early.
    const QString key = OneLine(in.key).trimmed().remove(u'<').remove(u'>').remove(u' ');
    // The date uses the C locale so that day and month names are in English, as RFC 5322 expects,
    // and +0000 because the time is UTC.
    return {
        "Date: " +
            QLocale::c().toString(in.date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1() +
            " +0000",
        "From: " + Mailbox(in.fromName, in.fromAddress),
        "To: " + Mailbox(in.toName, in.toAddress),
        "Subject: " + HeaderText(in.subject),
        "Message-ID: <" + key.toLatin1() + '@' + domain.toLatin1() + '>',
        "Auto-Submitted: auto-generated"};
}

// Uses libsodium's incremental HMAC-SHA-256, which takes a key of any length. The 32-byte result
// comes back as 64 lowercase hex characters.
QByteArray HmacSha256Hex(const QByteArray& key, const QByteArray& data) {
    crypto_auth_hmacsha256_state state;
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.constData()),
                                size_t(key.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.constData()),
                                  quint64(data.size()));
    crypto_auth_hmacsha256_final(&state, mac);
    return QByteArray(reinterpret_cast<const char*>(mac), sizeof mac).toHex();
}

QByteArray Signature(const QByteArray& secret, qint64 timestamp, const QByteArray& body) {
    // The signed bytes are the decimal timestamp, a dot and the body, so a timestamp of 12345
    // signs "12345." followed by the body. The result is "sha256=" and the hex.
    return "sha256=" + HmacSha256Hex(secret, QByteArray::number(timestamp) + '.' + body);
}

Message ComposeAlarms(const MessageInput& in) {
    // Deduplicating and sorting come before counting, so the counts skip duplicates and the
    // subject's names follow the sorted order.
    const QList<MessageLine> lines = ordered(in.lines);
    const Tally t = tally(lines);
    Message m;
    m.subject = subjectOf(t);
    m.text = plainText(in, lines, t);
    // The HTML page uses the subject as its title.
    m.html = htmlText(in, m.subject, lines, t);
    QJsonArray alarms;
    const qsizetype listed = std::min<qsizetype>(lines.size(), ListedAlarms);
    for (qsizetype i = 0; i < listed; ++i)
        alarms.append(alarmJson(lines[i], in.stationUrl));
    // The "more" count is the number of lines past ListedAlarms, and 0 when all of them fit.
    m.payload = payloadOf(in, m.subject, alarms, countsJson(t, lines.size() - listed), false);
    return m;
}

Message ComposeTest(const MessageInput& in) {
    Message m;
    m.subject = Brand + QStringLiteral("Δοκιμαστικό μήνυμα");
    const QString station =
        in.stationUrl.trimmed().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(in.stationUrl.trimmed());
    const QString words =
        QStringLiteral("Αυτό είναι δοκιμαστικό μήνυμα του σταθμού VALCORIN%1. Αν το λάβατε, "
                       "οι ειδοποιήσεις συναγερμών φτάνουν σε εσάς από αυτό το κανάλι.")
            .arg(station);
    const QString name = OneLine(in.recipient).trimmed();
    m.text = name + QStringLiteral(",\n\n") + words + QStringLiteral("\n\n-- \nVALCORIN\n");
    m.html = htmlPage(m.subject, QStringLiteral("<p>%1,</p>\n<p>%2</p>\n").arg(esc(name), esc(words)));
    // The payload has an empty alarms array, all-zero counts and the test flag; in.lines is not
    // read.
    m.payload = payloadOf(in, m.subject, {}, countsJson(Tally{}, 0), true);
    return m;
}

} // namespace alarms
