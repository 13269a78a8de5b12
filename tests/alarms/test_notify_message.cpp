// The messages: a recipient's notices grouped (the wait, the window, a flood), the e-mail's Greek
// subject and body with names, values and links, the headers (encoded words, no line break of a
// name reaching them), the HTML's escaping, the webhook's JSON and its signature.

#include "alarms/AlarmWords.h"
#include "alarms/Group.h"
#include "alarms/Message.h"
#include "alarms/Plan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <sodium.h>

using namespace alarms;
using namespace std::chrono_literals;

namespace {

// The site's clock is a fixed offset of two hours ahead of UTC, with no daylight-saving change.
// The bodies show times on this clock, while the JSON payload and the Date header stay in UTC, so
// each expected time below differs from the payload by exactly two hours.
const QTimeZone Zone(2 * 3600);
// One fixed UTC instant is used as "now" for every composition and grouping, which keeps every
// expected time string and age comparison repeatable.
const QDateTime Now(QDate(2026, 12, 14), QTime(10, 21, 3), Qt::UTC);
// The base carries a port and no trailing slash. Every link is this base plus "/#/alarms?id=" and
// the alarm's id.
const QString Station = QStringLiteral("https://station.example.org:8443");

// Builds an unacknowledged sensor-out alarm with every field filled in. activeSince is 300 − id
// seconds before Now. For example, id 11 gives 289 s earlier, which is 10:16:14 UTC and shows as
// 12:16:14 on the site clock, as the expected body and payload state.
AlarmView sensorAlarm(qint64 id, const QString& serial, const QString& system, int sensor) {
    AlarmView a;
    a.id = id;
    a.kind = kind::SensorOut;
    // The key combines serial and sensor, so two sensors of one logger are distinct alarms.
    a.key = QStringLiteral("sensor-out/%1/%2").arg(serial).arg(sensor);
    a.state = state::Unack;
    a.serial = serial;
    a.system = system;
    a.point = sensor;
    a.pointName = QStringLiteral("%1. ΘΑΛΑΜΟΣ %1").arg(sensor);
    a.text = QStringLiteral("%1. ΘΑΛΑΜΟΣ %1: εκτός ορίων, 9,3 °C").arg(sensor);
    a.value = QStringLiteral("9,5 °C");
    a.unit = QStringLiteral("°C");
    a.activeSince = Now.addSecs(-300 + id);
    return a;
}

// The fixed message id "6f1c2a" is what the payload's "id" and the Message-ID header are compared
// against further down.
MessageInput input(QList<MessageLine> lines,
                   const QString& recipient = QStringLiteral("Μαρία Παπαδοπούλου")) {
    return {QStringLiteral("6f1c2a"), recipient, Station, Now, Zone, std::move(lines)};
}

// The text of a header's encoded words, decoded: what a mail program shows.
QString decodeWords(const QByteArray& header) {
    // Only base64 UTF-8 encoded words are recognised. Any other form stays in the result as raw
    // header text, so a header using one would fail the comparisons.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QByteArray bytes;
    // `at` is the offset just after the previous encoded word, and the start of the next stretch
    // of plain text.
    qsizetype at = 0;
    // The header is already 7-bit, so Latin-1 maps each byte to one character and match offsets
    // equal byte offsets.
    const QString text = QString::fromLatin1(header);
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Blanks between two encoded words are not part of the text.
        const QString between = text.mid(at, m.capturedStart() - at);
        // Text before the first word is always kept. Between two words, only whitespace is
        // dropped, as a mail reader does, while any real text there is kept.
        if (at == 0 || !between.trimmed().isEmpty())
            bytes += between.toUtf8();
        // Decoded bytes are gathered across all words before converting to text once at the end. A
        // UTF-8 sequence split between two words would therefore still decode here, which is why
        // headerWords checks each word on its own as well.
        bytes += QByteArray::fromBase64(m.captured(1).toLatin1());
        at = m.capturedEnd();
    }
    bytes += text.mid(at).toUtf8();
    return QString::fromUtf8(bytes);
}

// Builds an unsent, unskipped notice for recipient 1, created createdAgoMs before Now. Giving each
// notice its own alarm id keeps them distinct within a batch.
Notice unsent(qint64 alarm, int createdAgoMs) {
    Notice n;
    n.recipient = 1;
    n.alarm = alarm;
    n.activation = 1;
    n.event = notice::Active;
    n.rule = 1;
    n.step = 1;
    n.created = Now.addMSecs(-createdAgoMs);
    return n;
}

} // namespace

class TestNotifyMessage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // libsodium must be initialised once before the signature test uses it. sodium_init returns −1
    // on failure and 0 or 1 otherwise.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    // Each row works out to a wait of 3000 ms and a window of 60000 ms, as group() passes to
    // Group.
    void group_data() {
        QTest::addColumn<QList<int>>("createdAgo"); // milliseconds, per notice
        QTest::addColumn<int>("lastMessageAgo");    // milliseconds; -1: none yet
        QTest::addColumn<int>("sent");              // notices in the message; -1: none now
        QTest::newRow("nothing unsent") << QList<int>{} << -1 << -1;
        // The only notice is 2999 ms old, 1 ms short of the wait, so nothing goes out yet.
        QTest::newRow("the first waits for others") << QList<int>{2999} << -1 << -1;
        // The oldest notice has waited 3000 ms, so all three go out together, including the one
        // created at Now.
        QTest::newRow("after the wait, all together") << QList<int>{3000, 1000, 0} << -1 << 3;
        // The last message was 59999 ms ago, still inside the 60000 ms window, so even a 5000
        // ms-old notice is held.
        QTest::newRow("within the window after the last message") << QList<int>{5000} << 59999 << -1;
        // The window has just closed at 60000 ms and the oldest notice is past its wait, so both
        // go out.
        QTest::newRow("the window over") << QList<int>{5000, 10} << 60000 << 2;
        // The window has long closed, but the only notice is 2000 ms old, short of its 3000 ms
        // wait.
        QTest::newRow("the window over, the wait not") << QList<int>{2000} << 90000 << -1;
    }

    void group() {
        QFETCH(QList<int>, createdAgo);
        QFETCH(int, lastMessageAgo);
        QFETCH(int, sent);
        QList<Notice> notices;
        // Alarm ids run 1, 2, … in the order of createdAgo, so ids are unique.
        for (int ago : createdAgo)
            notices.append(unsent(notices.size() + 1, ago));
        // Told already or skipped: never in a message, and never what it waits for.
        Notice told = unsent(90, 100000);
        told.message = 5;
        Notice skipped = unsent(91, 100000);
        skipped.skipped = true;
        notices << told << skipped;
        // An invalid QDateTime means no message has been sent to this recipient yet, so no window
        // applies.
        const QDateTime last = lastMessageAgo < 0 ? QDateTime() : Now.addMSecs(-lastMessageAgo);
        const auto batch = Group(notices, last, Now, GroupTimes{3000ms, 60000ms});
        // Group returns no value when nothing is due; `sent` of −1 stands for that case.
        QCOMPARE(batch.has_value(), sent >= 0);
        if (batch) {
            QCOMPARE(batch->size(), sent);
            // A batch comes back oldest first, whatever order the notices were given in.
            QVERIFY(std::is_sorted(batch->begin(), batch->end(),
                                   [](const Notice& a, const Notice& b) { return a.created < b.created; }));
        }
    }

    void subjectAndBody() {
        // An acknowledged offline alarm cleared 60 s ago: 10:20:03 UTC, shown as 12:20:03 on the
        // site clock.
        AlarmView offline;
        offline.id = 40;
        offline.kind = kind::Offline;
        offline.key = QStringLiteral("offline/VC2-00201");
        offline.state = state::Acked;
        offline.serial = QStringLiteral("VC2-00201");
        offline.system = QStringLiteral("ΑΠΟΘΗΚΗ");
        offline.text = QStringLiteral("ΑΠΟΘΗΚΗ: δεν απαντά");
        offline.activeSince = Now.addSecs(-3600);
        offline.clearedAt = Now.addSecs(-60);
        // Has no serial, system or point. The payload must give null for its serial rather than an
        // empty string.
        AlarmView silent;
        silent.id = 41;
        silent.kind = kind::ServerSilent;
        silent.key = kind::ServerSilent;
        silent.state = state::Unack;
        silent.activeSince = Now.addSecs(-120);
        // Alarm 11 appears twice. The body, payload and counts must treat it as one alarm, so the
        // active count is 2, not 3.
        const QList<MessageLine> lines = {
            {sensorAlarm(11, QStringLiteral("VC1F-00101"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"), 4),
             notice::Active},
            {sensorAlarm(12, QStringLiteral("VC1F-00101"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"), 5),
             notice::Active},
            {silent, notice::Escalated},
            {offline, notice::Cleared},
            {sensorAlarm(11, QStringLiteral("VC1F-00101"), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"), 4),
             notice::Active},
        };
        const Message m = ComposeAlarms(input(lines));
        // Counts come per event in the order new, unacknowledged, cleared. System names follow,
        // once each: the two sensor alarms share one system name, and the server-silent alarm has
        // no system, so a fixed phrase stands in for it.
        QCOMPARE(m.subject, QStringLiteral("[VALCORIN] 2 νέοι συναγερμοί, 1 συναγερμός χωρίς επιβεβαίωση, "
                                           "1 συναγερμός έληξε: ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ, Ο διακομιστής δεν απαντά, "
                                           "ΑΠΟΘΗΚΗ"));
        // Each alarm once, under what it tells, with its system, sensor, value with unit, times on
        // the site's clock, state in words and link.
        const QString alarm11 = QStringLiteral("* ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ (VC1F-00101), 4. ΘΑΛΑΜΟΣ 4\n"
                                               "  4. ΘΑΛΑΜΟΣ 4: εκτός ορίων, 9,3 °C\n"
                                               "  Τελευταία τιμή: 9,5 °C\n"
                                               "  Ενεργός από: 14/12/2026 12:16:14\n"
                                               "  Κατάσταση: Ενεργός, ανεπιβεβαίωτος\n"
                                               "  https://station.example.org:8443/#/alarms?id=11\n");
        QVERIFY2(m.text.contains(alarm11), qPrintable(m.text));
        // The duplicate line for alarm 11 yields exactly one link to it.
        QCOMPARE(m.text.count(QStringLiteral("#/alarms?id=11")), 1);
        // The body opens with the recipient's name and a comma, a blank line, then the new-alarms
        // section with its count.
        QVERIFY(m.text.startsWith(QStringLiteral("Μαρία Παπαδοπούλου,\n\nΝέοι συναγερμοί (2):\n")));
        // Sections follow the event order: the unacknowledged one comes before the cleared one.
        QVERIFY(m.text.indexOf(QStringLiteral("Συναγερμοί χωρίς επιβεβαίωση (1):")) <
                m.text.indexOf(QStringLiteral("Συναγερμοί που έληξαν (1):")));
        // With no system or point, the alarm's heading and its description line are the same fixed
        // phrase.
        QVERIFY(m.text.contains(QStringLiteral("* Ο διακομιστής δεν απαντά\n  Ο διακομιστής δεν απαντά\n")));
        // A cleared alarm gets an "ended" line on the site clock. Its state line still comes from
        // the alarm's acknowledged state.
        QVERIFY(m.text.contains(
            QStringLiteral("  Έληξε: 14/12/2026 12:20:03\n  Κατάσταση: Ενεργός, επιβεβαιωμένος\n")));
        // The per-kind summary appears only when some alarms are left unlisted, which the flood
        // test shows.
        QVERIFY(!m.text.contains(QStringLiteral("Όλοι ανά είδος")));
        QVERIFY(
            m.html.contains(QStringLiteral("<a href=\"https://station.example.org:8443/#/alarms?id=12\">")));
        QVERIFY(m.html.contains(QStringLiteral("Τελευταία τιμή: 9,5 °C")));

        const QJsonObject payload = QJsonDocument::fromJson(m.payload).object();
        QCOMPARE(payload[QLatin1String("version")].toInt(), 1);
        QCOMPARE(payload[QLatin1String("id")].toString(), QStringLiteral("6f1c2a"));
        // The sent time is UTC in ISO form with a trailing Z.
        QCOMPARE(payload[QLatin1String("sent")].toString(), QStringLiteral("2026-12-14T10:21:03Z"));
        QCOMPARE(payload[QLatin1String("summary")].toString(), m.subject);
        QCOMPARE(payload[QLatin1String("recipient")].toString(), QStringLiteral("Μαρία Παπαδοπούλου"));
        const QJsonArray alarms = payload[QLatin1String("alarms")].toArray();
        // Four alarms: the duplicate of 11 is dropped and the order of first appearance is kept.
        QCOMPARE(alarms.size(), 4);
        const QJsonObject first = alarms[0].toObject();
        QCOMPARE(first[QLatin1String("id")].toInt(), 11);
        QCOMPARE(first[QLatin1String("event")].toString(), notice::Active);
        QCOMPARE(first[QLatin1String("serial")].toString(), QStringLiteral("VC1F-00101"));
        QCOMPARE(first[QLatin1String("system")].toString(), QStringLiteral("ΨΥΚΤΙΚΟΣ ΘΑΛΑΜΟΣ"));
        QCOMPARE(first[QLatin1String("point")].toInt(), 4);
        QCOMPARE(first[QLatin1String("pointName")].toString(), QStringLiteral("4. ΘΑΛΑΜΟΣ 4"));
        QCOMPARE(first[QLatin1String("value")].toString(), QStringLiteral("9,5 °C"));
        QCOMPARE(first[QLatin1String("unit")].toString(), QStringLiteral("°C"));
        // Here 289 s before Now (10:21:03) is 10:16:14 UTC, with no site offset applied.
        QCOMPARE(first[QLatin1String("activeSince")].toString(), QStringLiteral("2026-12-14T10:16:14Z"));
        // An alarm still active has a JSON null clearedAt, not an empty string.
        QVERIFY(first[QLatin1String("clearedAt")].isNull());
        QCOMPARE(first[QLatin1String("url")].toString(),
                 QStringLiteral("https://station.example.org:8443/#/alarms?id=11"));
        // Index 2 is the server-silent alarm, whose missing serial becomes null.
        QVERIFY(alarms[2].toObject()[QLatin1String("serial")].isNull());
        QCOMPARE(alarms[3].toObject()[QLatin1String("clearedAt")].toString(),
                 QStringLiteral("2026-12-14T10:20:03Z"));
        const QJsonObject counts = payload[QLatin1String("counts")].toObject();
        QCOMPARE(counts[QLatin1String("active")].toInt(), 2);
        QCOMPARE(counts[QLatin1String("escalated")].toInt(), 1);
        // Every event key is present even when its count is zero.
        QCOMPARE(counts[QLatin1String("repeat")].toInt(), 0);
        QCOMPARE(counts[QLatin1String("cleared")].toInt(), 1);
        // Zero because every alarm in the message is listed.
        QCOMPARE(counts[QLatin1String("more")].toInt(), 0);
    }

    // A building's power cut: thousands of notices for one recipient are one message, its first 50
    // alarms listed and all of them counted by kind and by system.
    void flood() {
        QList<Notice> notices;
        QList<MessageLine> lines;
        // Notices are 3001 to 7000 ms old. Each serial is VC- plus i mod 200 in three digits: i =
        // 7 gives VC-007, and i = 200 gives VC-000.
        for (int i = 1; i <= 4000; ++i) {
            notices.append(unsent(i, 3000 + i));
            const QString serial = QStringLiteral("VC-%1").arg(i % 200, 3, 10, QLatin1Char('0'));
            // The first 200 are offline alarms with no sensor, built by hand. The other 3800 are
            // sensor-out alarms on sensor i mod 20 + 1.
            AlarmView a = i <= 200 ? AlarmView{}
                                   : sensorAlarm(i, serial, QStringLiteral("ΘΑΛΑΜΟΣ ") + serial, i % 20 + 1);
            if (i <= 200) {
                a.id = i;
                a.kind = kind::Offline;
                a.serial = serial;
                a.system = QStringLiteral("ΘΑΛΑΜΟΣ ") + serial;
                // Offline alarms start about two hours back, older than any sensor alarm (Now −
                // 300 + i), and i = 1 is the oldest of all.
                a.activeSince = Now.addSecs(-7200 + i);
            }
            lines.append({a, notice::Active});
        }
        // An empty QDateTime means no earlier message, and GroupTimes{} uses the default wait and
        // window.
        const auto batch = Group(notices, {}, Now, GroupTimes{});
        QVERIFY(batch);
        QCOMPARE(batch->size(), 4000);
        const Message m = ComposeAlarms(input(lines));
        QVERIFY(m.subject.startsWith(QStringLiteral("[VALCORIN] 4000 νέοι συναγερμοί: ")));
        // A long subject is cut and ends with a blank and an ellipsis.
        QVERIFY(m.subject.endsWith(QStringLiteral(" …")));
        // Each listed alarm starts a line with "* ", and only the first ListedAlarms alarms are
        // listed.
        QCOMPARE(m.text.count(QStringLiteral("\n* ")), ListedAlarms);
        QCOMPARE(m.html.count(QStringLiteral("<li><strong>")), ListedAlarms);
        QVERIFY(
            m.text.contains(QStringLiteral("Και άλλοι 3950 συναγερμοί, που δεν αναφέρονται εδώ ένας ένας.")));
        QVERIFY(m.text.contains(
            QStringLiteral("Όλοι ανά είδος:\n  Εκτός ορίων: 3800\n  Το σύστημα δεν απαντά: 200\n")));
        // Each serial occurs for 20 values of i (i = 7, 207, …, 3807), so each system counts 20.
        QVERIFY(m.text.contains(QStringLiteral("  ΘΑΛΑΜΟΣ VC-007 (VC-007): 20\n")));
        // The oldest first: the loggers that went silent first.
        QVERIFY(m.text.contains(QStringLiteral("* ΘΑΛΑΜΟΣ VC-001 (VC-001)\n")));
        // The payload lists the same alarms as the body, while its counts cover all 4000.
        const QJsonObject payload = QJsonDocument::fromJson(m.payload).object();
        QCOMPARE(payload[QLatin1String("alarms")].toArray().size(), ListedAlarms);
        const QJsonObject counts = payload[QLatin1String("counts")].toObject();
        QCOMPARE(counts[QLatin1String("active")].toInt(), 4000);
        QCOMPARE(counts[QLatin1String("more")].toInt(), 3950);
        QCOMPARE(counts[QLatin1String("kinds")].toObject()[kind::Offline].toInt(), 200);
        // System counts are keyed by serial (VC-007), not by the system's display name.
        QCOMPARE(counts[QLatin1String("systems")].toObject()[QLatin1String("VC-007")].toInt(), 20);
        // 200 distinct serials give 200 keys.
        QCOMPARE(counts[QLatin1String("systems")].toObject().size(), 200);
    }

    // A name with a line break and markup, from a logger or an administrator, is text: no header
    // gains a line, the HTML shows the markup as written, the JSON keeps it as a string.
    void namesAreText() {
        // CR LF followed by a header-like line, tags, an ampersand and double quotes, placed in a
        // system name.
        const QString evil =
            QStringLiteral("ΘΑΛΑΜΟΣ\r\nBcc: thief@example.org <b>έντονα</b> & \"εισαγωγικά\"");
        AlarmView a = sensorAlarm(5, QStringLiteral("VC1F-00101"), evil, 1);
        a.pointName = QStringLiteral("1. <script>alert(1)</script>");
        // The recipient's name has a bare LF and markup, which must not break the HTML greeting.
        const Message m =
            ComposeAlarms(input({{a, notice::Active}}, QStringLiteral("Ομάδα <i>βάρδιας</i>\nΒ")));
        // The From and To names both carry CR LF and a header-like line.
        const QList<QByteArray> headers =
            MailHeaders({QStringLiteral("VALCORIN\r\nX-Evil: 1"), QStringLiteral("valcorin@example.org"),
                         QStringLiteral("Ομάδα <i>βάρδιας</i>\r\nCc: x@example.org"),
                         QStringLiteral("shift@example.org"), m.subject, QStringLiteral("6f1c2a"), Now});
        // The checks below read the first five by position: Date, From, To, Subject and
        // Message-ID.
        QCOMPARE(headers.size(), 6);
        for (const QByteArray& h : headers) {
            // The header must have no raw CR or LF, so no injected name can start a new header.
            QVERIFY2(!h.contains('\r') && !h.contains('\n'), h.constData());
            // 998 characters is the mail line-length limit, counted without CR LF.
            QVERIFY2(h.size() <= 998, h.constData());
            // Only printable ASCII is allowed; every other character must travel inside encoded
            // words.
            for (char c : h)
                QVERIFY2(quint8(c) >= 0x20 && quint8(c) < 0x7F, h.constData());
        }
        // The Date header is in UTC (+0000), not on the site clock.
        QVERIFY(headers[0].startsWith("Date: Mon, 14 Dec 2026 10:21:03 +0000"));
        QVERIFY(headers[1].endsWith(" <valcorin@example.org>"));
        // mid(6) skips "From: ". The name's CR and LF each come back as one blank, which is why
        // two blanks appear before the injected text.
        QCOMPARE(decodeWords(headers[1].mid(6)),
                 QStringLiteral("VALCORIN  X-Evil: 1 <valcorin@example.org>"));
        // mid(4) skips "To: ". The recipient's tags survive as text inside the encoded name.
        QCOMPARE(decodeWords(headers[2].mid(4)),
                 QStringLiteral("Ομάδα <i>βάρδιας</i>  Cc: x@example.org <shift@example.org>"));
        QVERIFY(headers[2].endsWith(" <shift@example.org>"));
        // The name's angle brackets are inside encoded words, so the only literal '<' opens the
        // address.
        QCOMPARE(headers[2].count('<'), 1);
        QVERIFY(headers[3].startsWith("Subject: =?UTF-8?B?"));
        // mid(9) skips "Subject: ". The header carries the subject after OneLine.
        QCOMPARE(decodeWords(headers[3].mid(9)), OneLine(m.subject));
        // The subject itself already holds the system name with CR LF turned into two blanks.
        QVERIFY(m.subject.contains(QStringLiteral("ΘΑΛΑΜΟΣ  Bcc: thief@example.org")));
        // Each encoded word stays within 75 characters.
        for (const QByteArray& word : headers[3].mid(9).split(' '))
            QVERIFY(word.size() <= 75);
        QCOMPARE(headers[4], QByteArray("Message-ID: <6f1c2a@example.org>"));
        // The HTML shows the markup as text.
        QVERIFY(m.html.contains(QStringLiteral("&lt;b&gt;έντονα&lt;/b&gt; &amp; &quot;εισαγωγικά&quot;")));
        QVERIFY(m.html.contains(QStringLiteral("1. &lt;script&gt;alert(1)&lt;/script&gt;")));
        // The recipient's LF becomes one blank in the HTML greeting, and its tags are escaped.
        QVERIFY(m.html.contains(QStringLiteral("<p>Ομάδα &lt;i&gt;βάρδιας&lt;/i&gt; Β,</p>")));
        QVERIFY(!m.html.contains(QStringLiteral("<script>")) && !m.html.contains(QStringLiteral("<b>")));
        // The plain text keeps markup as written, with CR LF turned into two blanks.
        QVERIFY(
            m.text.contains(QStringLiteral("* ΘΑΛΑΜΟΣ  Bcc: thief@example.org <b>έντονα</b> & \"εισαγωγικά\" "
                                           "(VC1F-00101), 1. <script>alert(1)</script>\n")));
        const QJsonObject alarm =
            QJsonDocument::fromJson(m.payload).object()[QLatin1String("alarms")][0].toObject();
        // The JSON string keeps the name exactly as given, line break included.
        QCOMPARE(alarm[QLatin1String("system")].toString(), evil);
    }

    void headerWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("header");
        // Printable ASCII that cannot be mistaken for an encoded word is passed through unencoded.
        QTest::newRow("printable ASCII as it is") << "Test 1" << QByteArray("Test 1");
        // Text that looks like an encoded word is itself encoded, so a reader cannot take it for
        // one.
        QTest::newRow("what looks like a word is encoded")
            << "a =?UTF-8?B?QQ==?=" << QByteArray("=?UTF-8?B?YSA9P1VURi04P0I/UVE9PT89?=");
        QTest::newRow("Greek") << "Ψυγείο" << QByteArray("=?UTF-8?B?zqjPhc6zzrXOr86/?=");
    }

    void headerWords() {
        QFETCH(QString, text);
        QFETCH(QByteArray, header);
        QCOMPARE(HeaderText(text), header);
        QCOMPARE(decodeWords(header), text);
        // A long Greek text in words of at most 75 characters, none split inside a character.
        const QString longText = QString(QStringLiteral("Θάλαμος ψύξης € ")).repeated(20);
        const QByteArray words = HeaderText(longText);
        for (const QByteArray& w : words.split(' ')) {
            QVERIFY(w.size() <= 75);
            // mid(10, size − 12) strips the 10-character "=?UTF-8?B?" prefix and the 2-character
            // "?=" suffix. Each word must then decode alone without a replacement character, which
            // proves no UTF-8 sequence was split.
            QVERIFY(!QString::fromUtf8(QByteArray::fromBase64(w.mid(10, w.size() - 12)))
                         .contains(QChar::ReplacementCharacter));
        }
        QCOMPARE(decodeWords(words), longText);
    }

    void mailAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "maria@example.org" << true;
        QTest::newRow("plus and dots") << "maria.p+alarms@mail.example.org" << true;
        // A bare host name with no dot is accepted.
        QTest::newRow("a host alone") << "root@localhost" << true;
        QTest::newRow("no at") << "maria.example.org" << false;
        QTest::newRow("two ats") << "maria@x@example.org" << false;
        QTest::newRow("a blank") << "maria p@example.org" << false;
        // A line break anywhere refuses the address, so it cannot add a header.
        QTest::newRow("a line break") << "maria@example.org\r\nBcc: x@example.org" << false;
        QTest::newRow("angle brackets") << "<maria@example.org>" << false;
        QTest::newRow("a comma") << "a@example.org,b@example.org" << false;
        // Only ASCII is accepted in the local part.
        QTest::newRow("Greek") << "μαρία@example.org" << false;
        // A domain label may not start with a dash.
        QTest::newRow("domain dash first") << "maria@-example.org" << false;
    }

    void mailAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(MailAddressValid(address), valid);
    }

    void splitMailbox() {
        // Returns the display name and the address between the angle brackets.
        QCOMPARE(SplitMailbox(QStringLiteral("VALCORIN <valcorin@example.org>")),
                 std::make_pair(QStringLiteral("VALCORIN"), QStringLiteral("valcorin@example.org")));
        // The quotes around a name containing a comma are removed, and the comma stays in the
        // name.
        QCOMPARE(SplitMailbox(QStringLiteral("\"Σταθμός, Β\" <st@example.org>")),
                 std::make_pair(QStringLiteral("Σταθμός, Β"), QStringLiteral("st@example.org")));
        // A bare address is trimmed and comes with an empty name.
        QCOMPARE(SplitMailbox(QStringLiteral(" valcorin@example.org ")),
                 std::make_pair(QString(), QStringLiteral("valcorin@example.org")));
    }

    void links() {
        // A trailing slash on the base or none gives the same single slash before "#/alarms?id=".
        QCOMPARE(AlarmUrl(QStringLiteral("https://station.example.org/"), 17),
                 QStringLiteral("https://station.example.org/#/alarms?id=17"));
        QCOMPARE(AlarmUrl(QStringLiteral("https://station.example.org"), 17),
                 QStringLiteral("https://station.example.org/#/alarms?id=17"));
        // Id 0 gives the alarm list without a query, and the base's path is kept.
        QCOMPARE(AlarmUrl(QStringLiteral("https://example.org/valcorin/"), 0),
                 QStringLiteral("https://example.org/valcorin/#/alarms"));
        // An empty base gives an empty URL, which ComposeAlarms below relies on to drop links.
        QCOMPARE(AlarmUrl(QString(), 17), QString());
        // Without a station URL the messages carry no links.
        const Message m = ComposeAlarms(
            {QStringLiteral("k"),
             QStringLiteral("Μαρία"),
             QString(),
             Now,
             Zone,
             {{sensorAlarm(1, QStringLiteral("VC-1"), QStringLiteral("Α"), 1), notice::Active}}});
        // No link in the text, no anchor in the HTML, and a null url in the payload.
        QVERIFY(!m.text.contains(QStringLiteral("http")));
        QVERIFY(!m.html.contains(QStringLiteral("<a ")));
        QVERIFY(QJsonDocument::fromJson(m.payload)
                    .object()[QLatin1String("alarms")][0][QLatin1String("url")]
                    .isNull());
    }

    void testMessage() {
        // A test message has no alarm lines, and its recipient name carries a tag.
        const Message m = ComposeTest(input({}, QStringLiteral("Μαρία <b>")));
        QCOMPARE(m.subject, QStringLiteral("[VALCORIN] Δοκιμαστικό μήνυμα"));
        // The text keeps the name raw and includes the station base after the greeting.
        QVERIFY(m.text.startsWith(
            QStringLiteral("Μαρία <b>,\n\nΑυτό είναι δοκιμαστικό μήνυμα του σταθμού VALCORIN "
                           "(https://station.example.org:8443).")));
        // The HTML greeting escapes the same name.
        QVERIFY(m.html.contains(QStringLiteral("<p>Μαρία &lt;b&gt;,</p>")));
        const QJsonObject payload = QJsonDocument::fromJson(m.payload).object();
        // The payload is marked as a test and still has an empty alarms array.
        QVERIFY(payload[QLatin1String("test")].toBool());
        QCOMPARE(payload[QLatin1String("alarms")].toArray().size(), 0);
    }

    // HMAC-SHA256 as RFC 4231 gives it (a key shorter than a block, and one longer), and the header.
    void signature() {
        QCOMPARE(HmacSha256Hex(QByteArray(20, '\x0b'), "Hi There"),
                 QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
        QCOMPARE(
            HmacSha256Hex(QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
        QCOMPARE(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
                 QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
        const QByteArray body = R"({"version":1})";
        // The signed text is the timestamp, a dot, then the body, for example "1765707663."
        // followed by the JSON. The header value is "sha256=" followed by the lowercase hex
        // digest.
        QCOMPARE(Signature("secret", 1765707663, body),
                 "sha256=" + HmacSha256Hex("secret", "1765707663." + body));
    }
};

// Runs the slots with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestNotifyMessage)
#include "test_notify_message.moc"
