// The period report's pure parts: a sensor's figures and excursions from its records and limits,
// its mean kinetic temperature, a contact's openings, the limits over time from the trail's entries,
// the period's bounds as typed and the site's ΔH/R. Every expected figure below is worked out by hand
// from the records of its row.
#include "base/Clock.h"
#include "base/SettingsStore.h"
#include "report/Figures.h"
#include "report/LimitsTimeline.h"
#include "report/Period.h"
#include "report/ReportPdf.h"
#include "report/ReportSettings.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace report;

using Records = QList<QPair<qint64, double>>; // (minute, value)
using Spans = QList<QPair<qint64, QPair<QString, QString>>>;
Q_DECLARE_METATYPE(Records)
Q_DECLARE_METATYPE(Spans)
Q_DECLARE_METATYPE(report::Bound)
Q_DECLARE_METATYPE(report::Limits)
Q_DECLARE_METATYPE(report::LimitFact)
Q_DECLARE_METATYPE(report::ContactAlarm)

namespace {

// Limits as a table row writes them: "" not in use.
Limits limits(const QString& minimum, const QString& maximum) {
    return {parseLimit(minimum).value(), parseLimit(maximum).value()};
}

// Spans given in minutes from 0.
LimitsTimeline timelineOf(const Spans& spans) {
    LimitsTimeline t;
    for (const auto& [minute, mm] : spans)
        t.push_back({minute * 60, limits(mm.first, mm.second)});
    return t;
}

QString limitText(const LimitValue& v) {
    return v ? QString::number(*v, 'f', 1) : QStringLiteral("-");
}

// The items as texts, one after the other.
template <typename Items, typename Text> QString joined(const Items& items, Text text) {
    QStringList list;
    for (const auto& item : items)
        list.append(text(item));
    return list.join(QStringLiteral("; "));
}

QString describe(const LimitsTimeline& t) {
    return joined(t, [](const LimitSpan& s) {
        return QStringLiteral("%1 [%2, %3]")
            .arg(s.from)
            .arg(limitText(s.limits.minimum), limitText(s.limits.maximum));
    });
}

QString describe(const std::vector<Excursion>& excursions) {
    return joined(excursions, [](const Excursion& e) {
        return QStringLiteral("%1-%2 %3 %4%5")
            .arg(e.start)
            .arg(e.end)
            .arg(e.side == Side::Above ? QStringLiteral("above") : QStringLiteral("below"))
            .arg(e.extreme, 0, 'f', 1)
            .arg(e.goingOn ? QStringLiteral(" going on") : QString());
    });
}

QString describe(const std::vector<LimitFact>& facts) {
    return joined(facts, [](const LimitFact& f) {
        return QStringLiteral("%1 s%2 %3 %4>%5%6")
            .arg(f.time)
            .arg(f.sensor)
            .arg(f.kind == LimitKind::Maximum ? QStringLiteral("max") : QStringLiteral("min"))
            .arg(f.before ? limitText(*f.before) : QStringLiteral("?"), limitText(f.after),
                 f.contact ? QStringLiteral(" alarm") : QString());
    });
}

} // namespace

class TestReportFigures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figures_data() {
        QTest::addColumn<Spans>("spans");
        QTest::addColumn<Records>("records");
        QTest::addColumn<qint64>("from"); // seconds
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("listed");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("mean");
        QTest::addColumn<qint64>("outside"); // seconds
        QTest::addColumn<qint64>("excursions");
        QTest::addColumn<QString>("listedExcursions");

        // Up to minute 30 only an upper limit of 8.0; from minute 30 2.0 to 10.0. 8.0 at minute 10
        // and 2.0 at minute 60 lie exactly at a limit: inside. 9.5 at minute 30 is inside under
        // the new upper limit, which ends the first excursion there. The last one goes on.
        QTest::newRow("limit change, limit not in use, at the limit, going on")
            << Spans{{0, {"", "8.0"}}, {30, {"2.0", "10.0"}}}
            << Records{{0, 5.0},  {10, 8.0}, {20, 9.0},  {30, 9.5}, {40, 1.5},
                       {50, 1.0}, {60, 2.0}, {70, 10.5}, {80, 11.0}}
            << qint64(0) << qint64(3600 * 2) << 100 << qint64(9) << 1.0 << 11.0 << 57.5 / 9 << qint64(2400)
            << qint64(3) << "1200-1800 above 9.0; 2400-3600 below 1.0; 4200-4800 above 11.0 going on";
        // Without a lower limit in use, -10 is inside.
        QTest::newRow("lower limit not in use")
            << Spans{{0, {"", "5.0"}}} << Records{{0, -10}, {10, 6}, {20, 4}} << qint64(0) << qint64(3600)
            << 100 << qint64(3) << -10.0 << 6.0 << 0.0 << qint64(600) << qint64(1) << "600-1200 above 6.0";
        // From above straight to below: the first ends where the second begins.
        QTest::newRow("from above to below")
            << Spans{{0, {"0.0", "10.0"}}} << Records{{0, 11}, {10, -1}, {20, 5}} << qint64(0) << qint64(3600)
            << 100 << qint64(3) << -1.0 << 11.0 << 5.0 << qint64(1200) << qint64(2)
            << "0-600 above 11.0; 600-1200 below -1.0";
        QTest::newRow("no limit in use")
            << Spans{{0, {"", ""}}} << Records{{0, 3}, {10, 4}} << qint64(0) << qint64(3600) << 100
            << qint64(2) << 3.0 << 4.0 << 3.5 << qint64(0) << qint64(0) << "";
        // Records before and after the period are not the period's.
        QTest::newRow("period bounds included, outside left out")
            << Spans{{0, {"", "10.0"}}} << Records{{0, 50}, {1, 50}, {2, 5}, {3, 99}} << qint64(60)
            << qint64(120) << 100 << qint64(2) << 5.0 << 50.0 << 27.5 << qint64(60) << qint64(1)
            << "60-120 above 50.0";
        QTest::newRow("one record, outside")
            << Spans{{0, {"", "10.0"}}} << Records{{0, 20}} << qint64(0) << qint64(60) << 100 << qint64(1)
            << 20.0 << 20.0 << 20.0 << qint64(0) << qint64(1) << "0-0 above 20.0 going on";
        // The list stops at its bound; the count and the time outside take in every excursion.
        QTest::newRow("list bounded") << Spans{{0, {"", "10.0"}}} << Records{{0, 11}, {1, 5}, {2, 12}, {4, 5}}
                                      << qint64(0) << qint64(600) << 1 << qint64(4) << 5.0 << 12.0 << 8.25
                                      << qint64(60 + 120) << qint64(2) << "0-60 above 11.0";
        QTest::newRow("no records") << Spans{{0, {"", "10.0"}}} << Records{} << qint64(0) << qint64(600) << 10
                                    << qint64(0) << 0.0 << 0.0 << 0.0 << qint64(0) << qint64(0) << "";
    }
    void figures() {
        QFETCH(Spans, spans);
        QFETCH(Records, records);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, listed);
        FiguresCalculation calculation(timelineOf(spans), from, to, size_t(listed));
        for (const auto& [minute, value] : records)
            calculation.add(minute * 60, value);
        const Figures f = calculation.finish();
        QTEST(f.records, "count");
        if (f.records > 0) {
            QTEST(f.minimum, "minimum");
            QTEST(f.maximum, "maximum");
            QTEST(f.mean, "mean");
        }
        QTEST(f.outsideSeconds, "outside");
        QTEST(f.excursionCount, "excursions");
        QTEST(describe(f.excursions), "listedExcursions");
    }

    // The mean kinetic temperature, T_mk = (ΔH/R) / −ln((1/n) Σ exp(−(ΔH/R)/T_i)), T in kelvin.
    //
    // Worked out by hand for 5, 5, 5 and 25 °C with ΔH/R = 10000 K:
    //   T = 278.15 K (three times) and 298.15 K;
    //   (ΔH/R)/T = 35.951825 and 33.540164;
    //   exp(−35.951825) = 2.434002e-16, exp(−33.540164) = 2.714512e-15;
    //   their mean (3 × 2.434002e-16 + 2.714512e-15) / 4 = 8.611781e-16; −ln of it 34.688230;
    //   T_mk = 10000 / 34.688230 = 288.28222 K = 15.13222 °C (the arithmetic mean is 10 °C: the warm
    //   record weighs more).
    // The same temperatures in °F (41, 41, 41, 77 °F) and in kelvin give the same, in their unit:
    //   15.13222 × 9/5 + 32 = 59.23800 °F; 288.28222 K.
    // Equal temperatures have T_mk = T. At 100 K with ΔH/R = 100000 K every exp(−1000) is below
    // what a double holds (a sum of them would be 0 and T_mk 0 K); taken relative to the largest
    // term the sum is n and T_mk 100 K.
    void meanKinetic_data() {
        QTest::addColumn<int>("dbType"); // 0 °C, 1 %RH, 8 °F, 9 K
        QTest::addColumn<double>("deltaHOverR");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("expected"); // NaN: none
        const double none = std::nan("");
        QTest::newRow("°C, a warm record") << 0 << 10000.0 << QList<double>{5, 5, 5, 25} << 15.13222;
        // The order is not the mean's concern: a 5 met before and after the warmest record.
        QTest::newRow("°C, the warm record between")
            << 0 << 10000.0 << QList<double>{5, 5, 25, 5} << 15.13222;
        QTest::newRow("°F, the same") << 8 << 10000.0 << QList<double>{41, 41, 41, 77} << 59.23800;
        QTest::newRow("K, the same") << 9 << 10000.0 << QList<double>{278.15, 278.15, 278.15, 298.15}
                                     << 288.28222;
        QTest::newRow("equal temperatures") << 0 << 10000.0 << QList<double>{4.3, 4.3, 4.3, 4.3, 4.3} << 4.3;
        QTest::newRow("equal, cold, large ΔH/R") << 9 << 100000.0 << QList<double>{100, 100, 100} << 100.0;
        QTest::newRow("one record") << 0 << 10000.0 << QList<double>{-18.5} << -18.5;
        QTest::newRow("a record at absolute zero") << 0 << 10000.0 << QList<double>{4, -273.15, 5} << none;
        QTest::newRow("humidity has none") << 1 << 10000.0 << QList<double>{50, 60} << none;
        QTest::newRow("no records") << 0 << 10000.0 << QList<double>{} << none;
    }
    void meanKinetic() {
        QFETCH(int, dbType);
        QFETCH(double, deltaHOverR);
        QFETCH(QList<double>, values);
        QFETCH(double, expected);
        FiguresCalculation calculation({}, 0, 3600, 10, {db::sensorTypeOf(dbType), deltaHOverR});
        for (qsizetype i = 0; i < values.size(); ++i)
            calculation.add(i * 60, values[i]);
        const Figures f = calculation.finish();
        if (std::isnan(expected)) {
            QVERIFY(!f.meanKinetic);
            return;
        }
        QVERIFY(f.meanKinetic);
        QVERIFY2(std::abs(*f.meanKinetic - expected) < 1e-5,
                 qPrintable(QString::number(*f.meanKinetic, 'f', 8)));
    }

    // A door's contact: closed 0, open 1, recorded every ten minutes. Minutes 0 closed, 10 and 20 open,
    // 30 closed, 40 and 50 open (the last record): opened twice, 10-30 and 40-50 going on, 20 + 10
    // minutes open, the longest 20. Its alarm makes the excursions: when open, the openings; when
    // closed, minutes 0-10 and 30-40.
    void contact_data() {
        QTest::addColumn<ContactAlarm>("alarm");
        QTest::addColumn<qint64>("outside");
        QTest::addColumn<QString>("excursions");
        QTest::newRow("alarm when open")
            << ContactAlarm::Open << qint64(1800) << "600-1800 above 1.0; 2400-3000 above 1.0 going on";
        QTest::newRow("alarm when closed")
            << ContactAlarm::Closed << qint64(1200) << "0-600 below 0.0; 1800-2400 below 0.0";
        QTest::newRow("no alarm") << ContactAlarm::None << qint64(0) << "";
    }
    void contact() {
        QFETCH(ContactAlarm, alarm);
        QCOMPARE(contactAlarmOf(contactLimits(alarm)), alarm);
        FiguresCalculation calculation({{0, contactLimits(alarm)}}, 0, 3600, 10, {db::sensorTypeOf(2)});
        for (const auto& [minute, value] : Records{{0, 0}, {10, 1}, {20, 1}, {30, 0}, {40, 1}, {50, 1}})
            calculation.add(minute * 60, value);
        const Figures f = calculation.finish();
        QCOMPARE(f.openings, qint64(2));
        QCOMPARE(f.openSeconds, qint64(1800));
        QCOMPARE(f.longestOpenSeconds, qint64(1200));
        QVERIFY(!f.meanKinetic);
        QTEST(f.outsideSeconds, "outside");
        QTEST(describe(f.excursions), "excursions");
    }

    void timeline_data() {
        QTest::addColumn<Limits>("current");
        QTest::addColumn<QList<LimitFact>>("facts");
        QTest::addColumn<QString>("expected");
        const LimitValue none;
        const auto max = [](qint64 t, LimitValue before, LimitValue after) {
            return LimitFact{t, 1, LimitKind::Maximum, before, after};
        };
        const auto min = [](qint64 t, LimitValue before, LimitValue after) {
            return LimitFact{t, 1, LimitKind::Minimum, before, after};
        };
        const auto registered = [](qint64 t, LimitKind kind, LimitValue after) {
            return LimitFact{t, 1, kind, std::nullopt, after};
        };
        // The period is [0, 1000] throughout.
        QTest::newRow("no entries: the current limits")
            << limits("2.0", "8.0") << QList<LimitFact>{} << "0 [2.0, 8.0]";
        QTest::newRow("changed in the period: before it, its before")
            << limits("", "32.5") << QList<LimitFact>{max(100, 30.0, 32.5)} << "0 [-, 30.0]; 100 [-, 32.5]";
        QTest::newRow("changed after the period")
            << limits("", "32.5") << QList<LimitFact>{max(2000, 30.0, 32.5)} << "0 [-, 30.0]";
        QTest::newRow("changed before the period")
            << limits("", "32.5") << QList<LimitFact>{max(-100, 30.0, 32.5)} << "0 [-, 32.5]";
        QTest::newRow("registered before, a limit put in use in the period")
            << limits("2.0", "8.0")
            << QList<LimitFact>{registered(-500, LimitKind::Maximum, 8.0),
                                registered(-500, LimitKind::Minimum, none), min(300, none, 2.0)}
            << "0 [-, 8.0]; 300 [2.0, 8.0]";
        QTest::newRow("registered in the period: the current limits before it")
            << limits("", "9.0") << QList<LimitFact>{registered(500, LimitKind::Maximum, 8.0)}
            << "0 [-, 9.0]; 500 [-, 8.0]";
        QTest::newRow("both limits in one change")
            << limits("1.0", "9.0") << QList<LimitFact>{max(200, 8.0, 9.0), min(200, 2.0, 1.0)}
            << "0 [2.0, 8.0]; 200 [1.0, 9.0]";
        QTest::newRow("changed and changed back")
            << limits("", "30.0") << QList<LimitFact>{max(100, 30.0, 35.0), max(200, 35.0, 30.0)}
            << "0 [-, 30.0]; 100 [-, 35.0]; 200 [-, 30.0]";
        QTest::newRow("a limit taken out of use")
            << limits("", "") << QList<LimitFact>{max(400, 8.0, none)} << "0 [-, 8.0]; 400 [-, -]";
    }
    void timeline() {
        QFETCH(Limits, current);
        QFETCH(QList<LimitFact>, facts);
        QTEST(describe(limitsTimeline(current, {facts.begin(), facts.end()}, 0, 1000)), "expected");
    }

    // What the entries of the trail say about limits, as the server writes them.
    void facts_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("details");
        QTest::addColumn<QString>("expected");
        QTest::newRow("registration")
            << QStringLiteral("register")
            << QByteArray(R"({"address":"COM2-115200","model":"VALCORIN-2","softwareVersion":"1.28",
                 "settings":{"sensors":[{"name":"Α","maximum":"8.0","minimum":"","contactAlarm":"Καμία"},
                                        {"name":"Β","maximum":"30,5","minimum":"-2.0"},
                                        {"name":"Γ","maximum":"","minimum":"","contactAlarm":"Ανοιχτή"}]}})")
            << "7 s1 max ?>8.0; 7 s1 min ?>-; 7 s1 max ?>- alarm; 7 s1 min ?>- alarm; 7 s2 max ?>30.5; "
               "7 s2 min ?>-2.0; 7 s3 max ?>-; 7 s3 min ?>-; 7 s3 max ?>0.5 alarm; 7 s3 min ?>- alarm";
        QTest::newRow("changes")
            << QStringLiteral("settings") << QByteArray(R"({"source":"editor","changes":[
                 {"field":"sensors[3].maximum","before":"30.0","after":"32.5"},
                 {"field":"sensors[12].minimum","before":"","after":"1.5"},
                 {"field":"sensors[3].name","before":"Α","after":"Β"},
                 {"field":"entryCode","changed":true},
                 {"field":"sensors[4].maximum","before":"x","after":"2.0"},
                 {"field":"sensors[5].contactAlarm","before":"Καμία","after":"Κλειστή"},
                 {"field":"sensors[6].contactAlarm","before":"Καμία","after":"Ίσως"}]})")
            << "7 s3 max 30.0>32.5; 7 s12 min ->1.5; 7 s5 max ->- alarm; 7 s5 min ->0.5 alarm";
        QTest::newRow("other actions say nothing")
            << QStringLiteral("ack") << QByteArray(R"({"number":3,"note":"sensors[1].maximum"})") << "";
    }
    void facts() {
        QFETCH(QString, action);
        QFETCH(QByteArray, details);
        QTEST(describe(limitFacts(action, QJsonDocument::fromJson(details).object(), 7)), "expected");
    }

    void bounds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Bound>("bound");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("date, start") << "2026-01-31" << Bound::Start << "2026-01-31 00:00:00";
        QTest::newRow("date, end: its last second") << "2026-01-31" << Bound::End << "2026-01-31 23:59:59";
        QTest::newRow("minutes") << "2026-01-31T08:30" << Bound::End << "2026-01-31 08:30:00";
        QTest::newRow("seconds") << "2026-01-31T08:30:15" << Bound::Start << "2026-01-31 08:30:15";
        QTest::newRow("blank for T") << "2026-01-31 08:30" << Bound::Start << "2026-01-31 08:30:00";
        for (const char* wrong : {"2026-02-30", "31/01/2026", "2026-01-31T25:00", "2026-1-3", "",
                                  "2026-01-31T08", "2026-01-31T08:30:15.5", "yesterday"})
            QTest::newRow(wrong) << QString::fromLatin1(wrong) << Bound::Start << QString();
    }
    void bounds() {
        QFETCH(QString, text);
        QFETCH(Bound, bound);
        const std::optional<QDateTime> t = parseBound(text, bound);
        QTEST(t ? t->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(), "expected");
        if (t)
            QCOMPARE(t->timeSpec(), base::naive(QDate(2026, 1, 1), QTime()).timeSpec());
    }

    // ΔH/R as a site writes it in [Report] MktDeltaHOverR.
    void deltaHOverR_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected"); // 0: refused
        QTest::newRow("whole") << "10000" << 10000.0;
        QTest::newRow("decimal comma") << "8500,5" << 8500.5;
        QTest::newRow("decimal point, blanks") << " 12000.25 " << 12000.25;
        QTest::newRow("lowest") << "1000" << 1000.0;
        QTest::newRow("highest") << "100000" << 100000.0;
        for (const char* wrong : {"999", "100001", "1e4", "-10000", "10.000", "10 000", "ΔH", ""})
            QTest::newRow(wrong) << QString::fromUtf8(wrong) << 0.0;
    }
    void deltaHOverR() {
        QFETCH(QString, text);
        QTEST(parseDeltaHOverR(text).value_or(0), "expected");
    }

    // The settings file: missing or empty, the default; a value that cannot be used refuses, naming it.
    void deltaHOverRSetting() {
        QTemporaryDir dir;
        base::SettingsStore store(dir.filePath(QStringLiteral("settings.ini")));
        QString error;
        QCOMPARE(ReadMktDeltaHOverR(store, &error), std::optional(DefaultMktDeltaHOverR));
        QVERIFY(store.WriteSetting(QStringLiteral("Report"), QStringLiteral("MktDeltaHOverR"),
                                   QStringLiteral("9500")));
        QCOMPARE(ReadMktDeltaHOverR(store, &error), std::optional(9500.0));
        QVERIFY(store.WriteSetting(QStringLiteral("Report"), QStringLiteral("MktDeltaHOverR"),
                                   QStringLiteral("83,14")));
        QVERIFY(!ReadMktDeltaHOverR(store, &error));
        QVERIFY2(error.contains(QStringLiteral("[Report]")) && error.contains(QStringLiteral("\"83,14\"")),
                 qPrintable(error));
    }

    // Without a QGuiApplication (this test has a QCoreApplication) painting text would abort the
    // program: the PDF is refused with the reason instead.
    void pdfNeedsGuiApplication() {
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY(!report::WritePdf(report::Report(), buffer, &error));
        QVERIFY2(error.contains(QStringLiteral("QGuiApplication")), qPrintable(error));
        QCOMPARE(buffer.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestReportFigures)
#include "test_report_figures.moc"
