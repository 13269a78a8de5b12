/*
 * Checks the station's pure data functions with Qt Test's data-driven slots: each `_data` slot
 * builds a table of named rows, and its partner slot fetches one row at a time, calls the function
 * under test and compares the result with the expected columns. The functions covered are alarm
 * settings read from an INI store, the min/max plot reduction (in one pass and split across two
 * reducers), request-form parsing and its audit details, note checks, wall-clock parsing,
 * spreadsheet lines, freshness marking and query decoding. Most slots keep no state between calls.
 * The freshness slot is the exception: it carries one `seen` map through successive calls, so
 * their order matters.
 */
#include "base/HistoryReduction.h"
#include "base/SettingsStore.h"
#include "station/StationSettings.h"
#include "station/data/EventLog.h"
#include "station/data/Overview.h"
#include "station/data/RequestForm.h"
#include "station/data/SpreadsheetCsv.h"
#include "station/data/WallTime.h"
#include "station/http/HttpRequest.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace station::data;
using base::HistoryReducer;
using base::reduceHistory;
using base::Series;

using Points = QList<QPair<qint64, double>>;
// Registering the alias lets QTest::addColumn and QFETCH carry Points columns; without it the
// reduction rows would not compile.
Q_DECLARE_METATYPE(Points)

namespace {

// Zips the parallel t and v vectors of a Series into pairs, so a whole series is checked in one
// QCOMPARE; it reads v by t's index.
Points pointsOf(const Series& s) {
    Points p;
    for (size_t i = 0; i < s.t.size(); ++i)
        p.append({s.t[i], s.v[i]});
    return p;
}

} // namespace

// The pure parts of the station's data: the plot reduction, the request attributes and what the audit
// trail keeps of them, the note of an acknowledgement, wall-clock times, a query's parameters; the
// alarms' settings.
class TestStationDataFunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // [Alarms]: a value that is not a number within its range keeps the default; only Enabled=0
    // turns the engine off.
    void alarmSettings_data() {
        // The three strings are raw INI values, and an empty one means the key is never written.
        // The "at once" and "out of range" rows put the accepted bounds at 0 and 744, with -1 and
        // 745 falling back to 120 seconds and 72 hours.
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("offline");
        QTest::addColumn<QString>("shelve");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("offlineSeconds");
        QTest::addColumn<int>("shelveHours");
        QTest::newRow("missing") << ""
                                 << ""
                                 << "" << true << 120 << 72;
        // The padded " 30 " is accepted, so blanks around a number are tolerated.
        QTest::newRow("set") << "0"
                             << " 30 "
                             << "8" << false << 30 << 8;
        QTest::newRow("at once") << "1"
                                 << "0"
                                 << "744" << true << 0 << 744;
        QTest::newRow("out of range") << "yes"
                                      << "-1"
                                      << "745" << true << 120 << 72;
        // Neither "yes" nor "no" turns the engine off, and "2m" and "3.5" are not read as whole
        // numbers.
        QTest::newRow("not numbers") << "no"
                                     << "2m"
                                     << "3.5" << true << 120 << 72;
    }
    void alarmSettings() {
        QFETCH(QString, enabled);
        QFETCH(QString, offline);
        QFETCH(QString, shelve);
        // Each row gets a fresh, empty settings file, so keys written for one row cannot leak into
        // the next.
        QTemporaryDir dir;
        base::SettingsStore store(dir.filePath(QStringLiteral("settings.ini")));
        for (const auto& [key, value] :
             {std::pair{"Enabled", enabled}, std::pair{"OfflineAfterSeconds", offline},
              std::pair{"LongestShelveHours", shelve}}) {
            // Skipping an empty value leaves the key absent rather than present and blank, which
            // is what the "missing" row tests.
            if (!value.isEmpty())
                QVERIFY(store.WriteSetting(QStringLiteral("Alarms"), QLatin1String(key), value));
        }
        const station::AlarmSettings a = station::ReadStationSettings(store).alarms;
        QTEST(a.enabled, "on");
        // The durations are compared by their raw counts, so changing their units would break
        // every row.
        QTEST(int(a.offlineAfter.count()), "offlineSeconds");
        QTEST(int(a.longestShelve.count()), "shelveHours");
    }

    void reduction_data() {
        QTest::addColumn<Points>("rows");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<Points>("expected");
        // The period is 0..99 throughout; width w makes buckets of 100/w seconds.
        const Points fits{{0, 1}, {10, 5}, {20, 2}, {30, 3}};
        QTest::newRow("rows that fit come back as they are") << fits << 2 << false << fits;
        // Five rows exceed 4. The bucket 0..49 keeps its min 1 at 0 and max 5 at 10 and drops 2 at
        // 20; the bucket 50..99 keeps both 7 and -3.
        QTest::newRow("one row over: min and max per bucket, in time order")
            << Points{{0, 1}, {10, 5}, {20, 2}, {60, 7}, {70, -3}} << 2 << true
            << Points{{0, 1}, {10, 5}, {60, 7}, {70, -3}};
        // Width 1 gives a single bucket: the max 9 at 5 comes before the min -1 at 7, and the
        // output stays in time order.
        QTest::newRow("max before min keeps time order")
            << Points{{0, 4}, {5, 9}, {6, 4}, {7, -1}, {8, 3}} << 1 << true << Points{{5, 9}, {7, -1}};
        QTest::newRow("a lone spike survives a flat bucket")
            << Points{{1, 2}, {2, 2}, {3, 2}, {4, 50}, {5, 2}, {6, 2}} << 2 << true
            << Points{{1, 2}, {4, 50}};
        // Five rows over the limit of 4: the first bucket's min and max coincide at value 2, so
        // one point remains, and the empty second bucket adds nothing.
        QTest::newRow("a flat bucket gives one point, an empty bucket none")
            << Points{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}} << 2 << true << Points{{1, 2}};
        // The min 1 occurs at 2 and 4 and the max 9 at 3 and 5; the earlier time of each is the
        // one kept.
        QTest::newRow("of equal extremes the first stands")
            << Points{{0, 3}, {1, 3}, {2, 1}, {3, 9}, {4, 1}, {5, 9}} << 1 << true << Points{{2, 1}, {3, 9}};
        // 99 is inside the period, so 98 and 99 share the bucket 50..99; their tie on 8 keeps 98.
        QTest::newRow("a row at the period's end falls in the last bucket")
            << Points{{0, 1}, {1, 1}, {2, 1}, {98, 8}, {99, 8}} << 2 << true << Points{{0, 1}, {98, 8}};
    }
    void reduction() {
        QFETCH(Points, rows);
        QFETCH(int, width);
        QFETCH(bool, reduced);
        QFETCH(Points, expected);
        std::vector<qint64> t;
        std::vector<double> v;
        for (const auto& [time, value] : rows) {
            t.push_back(time);
            v.push_back(value);
        }
        // The period 0..99 is passed as both ends, so a row at 99 belongs to it.
        const Series s = reduceHistory(t, v, 0, 99, width);
        QCOMPARE(s.reduced, reduced);
        QCOMPARE(pointsOf(s), expected);
        // Read in two parts (the period cut anywhere, into buckets too) and joined: the same plot.
        for (size_t cut = 0; cut <= t.size(); ++cut) {
            HistoryReducer early(0, 99, width), late(0, 99, width);
            for (size_t i = 0; i < t.size(); ++i)
                (i < cut ? early : late).add(t[i], v[i]);
            // late is moved into early and not touched again; finish is called only after every
            // add and the append.
            early.append(std::move(late));
            const Series joined = early.finish();
            QCOMPARE(joined.reduced, reduced);
            QCOMPARE(pointsOf(joined), expected);
        }
    }

    // A year of minutes on a 4000-pixel plot: never more than two points a pixel, and every bucket's
    // extremes are among them.
    void reductionOfAYearKeepsEveryExtreme() {
        // 525600 minutes is 365 days. With the period end at 31535999, the 4000 buckets are 7884
        // seconds, about 131 minutes, each.
        const qint64 minutes = 525600;
        HistoryReducer reducer(0, minutes * 60 - 1, 4000);
        for (qint64 i = 0; i < minutes; ++i)
            reducer.add(i * 60, (i % 1000 == 500) ? 1000.0 + double(i) : double(i % 7));
        const Series s = reducer.finish();
        QVERIFY(s.reduced);
        // 8000 is two points for each of the 4000 buckets.
        QVERIFY(s.t.size() <= 8000);
        QVERIFY(std::is_sorted(s.t.begin(), s.t.end()));
        int spikes = 0;
        for (double v : s.v)
            spikes += v >= 1000.0;
        // 525 full thousands plus the spike at 525500 gives 526 spikes, all of which must survive.
        QCOMPARE(spikes, int(minutes / 1000) + 1);
    }

    void requestAttributes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("attributes"); // empty: refused
        QTest::addColumn<QString>("reason");     // refused: why; else what the trail keeps
        // The attributes join the code with the state, the flag as 1 or 0, and the sensor for type
        // 3. The details keep only the type and the state or flag, with keys in sorted order as
        // QJsonObject writes them.
        QTest::newRow("system alarm")
            << QByteArray(R"({"serial":"S1","type":1,"code":"1234","state":7})") << "1234;7"
            << R"({"state":7,"type":1})";
        QTest::newRow("relay on") << QByteArray(R"({"serial":"S1","type":2,"code":"87654321","on":true})")
                                  << "87654321;1"
                                  << R"({"on":true,"type":2})";
        QTest::newRow("relay off") << QByteArray(R"({"serial":"S1","type":2,"code":"0000","on":false})")
                                   << "0000;0"
                                   << R"({"on":false,"type":2})";
        QTest::newRow("sensor alarm off")
            << QByteArray(R"({"serial":"S1","type":3,"code":"4321","sensor":11,"on":false})") << "4321;11;0"
            << R"({"on":false,"type":3})";
        QTest::newRow("sensor alarm on")
            << QByteArray(R"({"serial":"S1","type":3,"code":"4321","sensor":10,"on":true})") << "4321;10;1"
            << R"({"on":true,"type":3})";
        // Codes of 4 and 8 digits pass, while 3 and 9 digits, a ';' or a JSON number are refused;
        // the reason names the offending field.
        QTest::newRow("code of 3 digits")
            << QByteArray(R"({"serial":"S1","type":2,"code":"123","on":true})") << ""
            << "code";
        QTest::newRow("code of 9 digits")
            << QByteArray(R"({"serial":"S1","type":2,"code":"123456789","on":true})") << ""
            << "code";
        QTest::newRow("code with a separator")
            << QByteArray(R"({"serial":"S1","type":2,"code":"12;4","on":true})") << ""
            << "code";
        QTest::newRow("code as a number")
            << QByteArray(R"({"serial":"S1","type":2,"code":1234,"on":true})") << ""
            << "code";
        // State 7 passes but 10 and the non-integer 1.5 are refused; likewise, sensors 10 and 11
        // pass and 21 is refused.
        QTest::newRow("state 10") << QByteArray(R"({"serial":"S1","type":1,"code":"1234","state":10})") << ""
                                  << "state";
        QTest::newRow("state 1.5") << QByteArray(R"({"serial":"S1","type":1,"code":"1234","state":1.5})")
                                   << ""
                                   << "state";
        QTest::newRow("sensor 21") << QByteArray(
                                          R"({"serial":"S1","type":3,"code":"1234","sensor":21,"on":true})")
                                   << ""
                                   << "sensor";
        QTest::newRow("flag as text")
            << QByteArray(R"({"serial":"S1","type":2,"code":"1234","on":"1"})") << ""
            << "on";
        QTest::newRow("type 4") << QByteArray(R"({"serial":"S1","type":4,"code":"1234"})") << ""
                                << "type";
        QTest::newRow("no serial") << QByteArray(R"({"type":2,"code":"1234","on":true})") << ""
                                   << "serial";
    }
    void requestAttributes() {
        QFETCH(QByteArray, body);
        QFETCH(QString, attributes);
        QFETCH(QString, reason);
        const auto form = readRequestForm(QJsonDocument::fromJson(body).object());
        // An empty attributes column selects the refusal branch, where reason is the FormError's
        // field name; otherwise reason is the expected compact details.
        if (attributes.isEmpty()) {
            QVERIFY(std::holds_alternative<FormError>(form));
            QCOMPARE(std::get<FormError>(form).reason, reason);
        } else {
            QVERIFY(std::holds_alternative<RequestForm>(form));
            QCOMPARE(std::get<RequestForm>(form).attributes(), attributes);
            QCOMPARE(std::get<RequestForm>(form).serial, QStringLiteral("S1"));
            // Comparing the compact text rather than single keys also catches any extra key in the
            // details.
            QCOMPARE(QString::fromUtf8(QJsonDocument(requestDetails(std::get<RequestForm>(form)))
                                           .toJson(QJsonDocument::Compact)),
                     reason);
        }
    }

    void notes_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("fault"); // empty: kept
        // A null note is accepted, like any kept note, with an empty fault.
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("lines") << QStringLiteral("Πόρτα ανοιχτή.\nΚλείστηκε.") << QString();
        QTest::newRow("500 characters") << QString(500, u'α') << QString();
        // Each of these characters takes two UTF-16 units, 1000 in all, yet the note is kept, so
        // the limit counts code points.
        QTest::newRow("500 characters beyond the basic plane")
            << QString::fromUcs4(std::u32string(500, U'\U0001F321').c_str()) << QString();
        QTest::newRow("501 characters") << QString(501, u'a') << QStringLiteral("note over 500 characters");
        // A line feed passes in "lines", but a tab, a carriage return and an escape are refused.
        QTest::newRow("a tab") << QStringLiteral("a\tb") << QStringLiteral("note has a control character");
        QTest::newRow("a carriage return")
            << QStringLiteral("a\r\nb") << QStringLiteral("note has a control character");
        QTest::newRow("an escape") << QStringLiteral("\x1b[31m")
                                   << QStringLiteral("note has a control character");
    }
    void notes() {
        QFETCH(QString, note);
        QFETCH(QString, fault);
        QCOMPARE(noteFault(note), fault);
    }

    void wallTimes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("seconds"); // -1: not a time
        QTest::newRow("epoch") << QByteArray("1970-01-01 00:00:00") << qint64(0);
        // The numbers are UTC seconds: 1709251200 is 2024-03-01 00:00:00, one second later.
        // 951868801 falls just after the 2000 leap day.
        QTest::newRow("leap day") << QByteArray("2024-02-29 23:59:59") << qint64(1709251199);
        QTest::newRow("with T") << QByteArray("2000-03-01T00:00:01") << qint64(951868801);
        QTest::newRow("fraction ignored") << QByteArray("2000-03-01 00:00:01.5") << qint64(951868801);
        QTest::newRow("month 13") << QByteArray("2000-13-01 00:00:00") << qint64(-1);
        QTest::newRow("short") << QByteArray("2000-01-01 00:00") << qint64(-1);
        QTest::newRow("letters") << QByteArray("2000-01-0a 00:00:00") << qint64(-1);
    }
    void wallTimes() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, seconds);
        // The view takes an explicit size, so it needs no terminator.
        const auto parsed = wallSeconds(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(parsed.value_or(-1), seconds);
        // Only 19-character texts, those without a fraction, go through parseWallTime, and its
        // result must map back to the same seconds.
        if (seconds >= 0 && text.size() == 19) {
            // The same instant through the request parameter's reading.
            const auto time = parseWallTime(QString::fromLatin1(text));
            QVERIFY(time);
            QCOMPARE(wallSeconds(*time), seconds);
        }
    }

    // The spreadsheet's lines: each sensor in its column, merged by time; a second record of one
    // sensor at the same time takes a line of its own; decimal commas, a contact in words.
    void spreadsheetLines() {
        // The second column is given the type of the sensor added as 1, whose values 1 and 0 print
        // as words in the expected lines.
        SpreadsheetLines lines({db::sensorTypeOf(0), db::sensorTypeOf(2), db::sensorTypeOf(1)});
        const qint64 t0 = 1773000000; // 08/03/2026 20:00:00
        lines.add(0, t0, 4.25);
        lines.add(0, t0 + 60, -0.5);
        // This second record for column 0 at t0 + 60 opens a line of its own; column 2's 59 at
        // that time joins the first line.
        lines.add(0, t0 + 60, -0.6);
        lines.add(1, t0, 1);
        lines.add(1, t0 + 120, 0);
        lines.add(2, t0 + 60, 59);
        // Cells are separated by ';' with decimal commas, empty cells stay empty through the last
        // column, and each line ends in CRLF.
        QCOMPARE(lines.take(), QByteArray("08/03/2026 20:00:00;4,25;Ανοιχτή;\r\n"
                                          "08/03/2026 20:01:00;-0,5;;59\r\n"
                                          "08/03/2026 20:01:00;-0,6;;\r\n"
                                          "08/03/2026 20:02:00;;Κλειστή;\r\n"));
        // take drains what it returns, so a second call with nothing added yields an empty array.
        QCOMPARE(lines.take(), QByteArray());
        const QList<QVariantList> sensors{{1, QStringLiteral("ΘΑΛΑΜΟΣ; Α"), 0, 0, 0, 0, 0},
                                          {5, QString(), 0, 0, 0, 0, 2}};
        // The header starts with the UTF-8 byte order mark. A name that contains ';' is quoted,
        // and an empty name gives a label built from the sensor's number.
        QCOMPARE(spreadsheetHeader(sensors),
                 QByteArray("\xEF\xBB\xBFΗμερομηνία και ώρα;\"1. ΘΑΛΑΜΟΣ; Α (°C)\";"
                            "Αισθητήρας 5\r\n"));
    }

    // A system's values are current while it is on line and the server is not silent; otherwise
    // since the last time the station saw them current, or the logger's clock when it never did.
    void freshness() {
        const QDateTime t1(QDate(2026, 3, 1), QTime(10, 0));
        const QDateTime t2 = t1.addSecs(60);
        // Every system built here has the same logger clock, 09:00, so "since" shows which source
        // it came from.
        const auto system = [](const char* serial, int online) {
            return QJsonObject{{QStringLiteral("serial"), QString::fromLatin1(serial)},
                               {QStringLiteral("online"), online},
                               {QStringLiteral("clock"), QStringLiteral("2026-03-01T09:00:00")}};
        };
        QHash<QString, QDateTime> seen;
        QJsonArray systems{system("A", 1), system("B", 0)};
        // With the server speaking, A is on line and current, and seen records it at t1. B has
        // never been seen current, so its since is the logger's clock.
        markFreshness(systems, false, t1, seen);
        QCOMPARE(systems[0][QLatin1String("stale")].toBool(), false);
        QVERIFY(systems[0][QLatin1String("since")].isNull());
        QCOMPARE(systems[1][QLatin1String("stale")].toBool(), true);
        QCOMPARE(systems[1][QLatin1String("since")].toString(), QStringLiteral("2026-03-01T09:00:00"));
        // The server falls silent: A's values are as old as the last reading that saw them current.
        systems = QJsonArray{system("A", 1), system("B", 0)};
        // Silent at t2, A is stale since t1, not t2, so a silent reading does not move seen
        // forward.
        markFreshness(systems, true, t2, seen);
        QCOMPARE(systems[0][QLatin1String("stale")].toBool(), true);
        QCOMPARE(systems[0][QLatin1String("since")].toString(), QStringLiteral("2026-03-01T10:00:00"));
        // The server back, A off line: still since t1; the same reading again changes nothing.
        QJsonArray again{system("A", 0)};
        // seen is shared with the earlier calls, so A stays dated t1 after going off line.
        markFreshness(again, false, t2.addSecs(60), seen);
        QJsonArray later{system("A", 0)};
        markFreshness(later, false, t2.addSecs(120), seen);
        // Equal arrays from two different call times show the output does not depend on the time
        // once a system is stale.
        QCOMPARE(later, again);
        QCOMPARE(again[0][QLatin1String("since")].toString(), QStringLiteral("2026-03-01T10:00:00"));
    }

    // A parameter as a browser's form or its script encodes it, read back as typed.
    void queryTexts_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("serial");
        // A form's '+' reads as a blank, while an escaped %2B gives a literal '+'.
        QTest::newRow("a form's blank") << QStringLiteral("serial=VCT+00903") << QStringLiteral("VCT 00903");
        QTest::newRow("an escaped blank")
            << QStringLiteral("serial=VCT%2000903") << QStringLiteral("VCT 00903");
        QTest::newRow("an escaped plus") << QStringLiteral("serial=A%2BB") << QStringLiteral("A+B");
        // %2525 is decoded once, to "%25", not twice.
        QTest::newRow("escaped Greek and a percent")
            << QStringLiteral("serial=%CE%91%2525") << QStringLiteral("Α%25");
        // The escaped '&' and '=' stay inside the value instead of splitting parameters; a missing
        // parameter gives a null string.
        QTest::newRow("an ampersand and an equals sign")
            << QStringLiteral("serial=a%26b%3Dc&x=1") << QStringLiteral("a&b=c");
        QTest::newRow("missing") << QStringLiteral("sensors=1") << QString();
    }
    void queryTexts() {
        QFETCH(QString, query);
        QFETCH(QString, serial);
        QCOMPARE(station::FormQuery(QUrl(QStringLiteral("http://h/p?") + query))
                     .queryItemValue(QStringLiteral("serial"), QUrl::FullyDecoded),
                 serial);
    }
};

// The class with Q_OBJECT sits in this .cpp, so the included moc output must follow it; the
// guiless main runs without a GUI application.
QTEST_GUILESS_MAIN(TestStationDataFunctions)
#include "test_station_data_functions.moc"
