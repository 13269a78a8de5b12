// The settings editor window: the values it shows and gives back for both layouts, the controls
// that follow a sensor's type, the toggles, the clock box and the date-and-time tab, the name labels,
// and OK and Cancel as the editing loop sees them.
#include "base/Clock.h"
#include "editor/SettingsValidation.h"
#include "editor/SystemSettingsFrm.h"
#include "sim/logger/SettingsMemory.h"
#include "support/DialogDriver.h"
#include "support/ScriptedWindowSystem.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

using editor::SettingsValues;
using editor::SystemSettingsFrm;
using registry::Layout;

namespace {

const QLocale Greek(QLocale::Greek, QLocale::Greece);

struct StillClock final : base::Clock {
    QDateTime t = base::naive(QDate(2026, 5, 4), QTime(10, 7));
    QDateTime now() const override { return t; }
};

QString at(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

SettingsValues filled(const QString& model, QByteArray image = {}, const QLocale& locale = Greek) {
    const Layout layout = registry::LayoutOfModel(model);
    if (image.isEmpty())
        image = sim::SettingsMemory::BuildImage(layout == Layout::TwentySensor
                                                    ? sim::LoggerSetup::TwentySensor("S20", model)
                                                    : sim::LoggerSetup::EightSensor("S8", model));
    return editor::FillSettingsValues(layout, model, image, locale);
}

// An eight-sensor image with values the lists cannot show.
QByteArray imageWithValuesNoEntryShows() {
    QByteArray image = sim::SettingsMemory::BuildImage(sim::LoggerSetup::EightSensor("S8"));
    image[414] = char(9);   // sensor 1: no digital type
    image[378] = char(200); // sensor 5: no analog type
    image[300] = char(3);   // power mode beyond the two entries
    image[358] = char(0);   // ring count below 2
    image[301] = char(200); // Sunday's first start hour
    return image;
}

// An editor with its window system, clock and name entry stand-ins.
struct Editor {
    ScriptedWindowSystem windows;
    StillClock clock;
    QStringList nameCaptions;                    // every name entry dialog asked for, by caption
    std::optional<editor::NameResult> nameEntry; // what the name entry dialog gives back
    SystemSettingsFrm form{windows, clock, [this](const QString& caption) {
                               nameCaptions.append(caption);
                               return nameEntry;
                           }};

    explicit Editor(const SettingsValues& values) { form.load(values); }

    QWidget* operator[](const QString& name) { return drive::child(form, name); }
    QComboBox* list(const QString& name) { return qobject_cast<QComboBox*>(drive::child(form, name)); }
    void selectType(int j, int code) {
        QComboBox* type = list(at("Combo1", j));
        type->setCurrentIndex(type->findData(code));
    }
};

// The colour a toggle button is painted in, beside its caption.
QColor paintedColour(QWidget* button) {
    return button->grab().toImage().pixelColor(3, button->height() / 2);
}

} // namespace

class TestSettingsEditorWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

    // The form gives back what it was loaded with; a ticked clock box has taken the computer's
    // clock. Values no list entry shows stay in the form until the operator picks an entry.
    void loadGivesBackTheValues_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("image");
        QTest::newRow("twenty sensors with the bypass duration")
            << QStringLiteral("VALCORIN-1F") << QByteArray();
        QTest::newRow("twenty sensors with the ZQ-2 selector")
            << QStringLiteral("VALCORIN-1") << QByteArray();
        QTest::newRow("eight sensors") << QStringLiteral("VALCORIN-2") << QByteArray();
        QTest::newRow("values no entry shows")
            << QStringLiteral("VALCORIN-2") << imageWithValuesNoEntryShows();
    }
    void loadGivesBackTheValues() {
        QFETCH(QString, model);
        QFETCH(QByteArray, image);
        const SettingsValues loaded = filled(model, image);
        Editor e(loaded);
        SettingsValues expected = loaded;
        editor::SetClockBox(expected, true, e.clock.now());
        QVERIFY(e.form.values() == expected);
        QCOMPARE(drive::text(e.form, "Text6(0)"), QStringLiteral("0,5")); // the operator's format
    }

    void keptValuesUntilAnEntryIsPicked() {
        Editor e(filled("VALCORIN-2", imageWithValuesNoEntryShows()));
        for (const char* name : {"Combo1(0)", "Combo1(4)", "Combo10", "Combo3", "Combo6(0)"})
            QCOMPARE(e.list(name)->currentIndex(), -1);
        // A kept type counts as a 4-20 mA type: limits and readings open.
        QVERIFY(e["Text8(4)"]->isEnabled());
        QVERIFY(!e["Text2(4)"]->isHidden());

        e.selectType(4, 13);
        e.list("Combo3")->setCurrentIndex(0);
        e.list("Combo6(0)")->setCurrentIndex(0);
        const SettingsValues v = e.form.values();
        QCOMPARE(v.sensors[4].Combo1, 13);
        QCOMPARE(v.Combo3, 0);
        QCOMPARE(v.Combo6[0], 0);
    }

    // A kept value is seen in its list, in brackets and with a tip, not taken for a blank entry; it
    // goes once the operator picks an entry, and the checks still refuse it until then.
    void keptValuesAreSeen() {
        QByteArray image = imageWithValuesNoEntryShows();
        image[309] = char(30); // Monday's first start hour, set at the logger's keypad
        Editor e(filled("VALCORIN-2", image));
        e.form.show();
        const std::pair<const char*, const char*> kept[] = {{"Combo1(0)", "(9)"},   {"Combo1(4)", "(200)"},
                                                            {"Combo10", "(3)"},     {"Combo3", "(0)"},
                                                            {"Combo6(0)", "(200)"}, {"Combo6(2)", "(30)"}};
        for (const auto& [name, text] : kept) {
            QVERIFY2(e.list(name)->currentIndex() == -1, name);
            QCOMPARE(e.list(name)->placeholderText(), QString::fromUtf8(text));
            QCOMPARE(e.list(name)->toolTip(), editor::KeptValueTip);
        }
        // Drawn, not blank: the kept hour against a blank entry of the same list.
        QComboBox* blank = e.list("Combo6(1)");
        QCOMPARE(blank->currentText(), QString());
        QVERIFY(blank->placeholderText().isEmpty() && blank->toolTip().isEmpty());
        e.list("Combo6(2)")->resize(blank->size());
        QVERIFY(e.list("Combo6(2)")->grab().toImage() != blank->grab().toImage());
        const auto failure = editor::CheckSettingsEdits(e.form.values(), Layout::EightSensor);
        QVERIFY(failure);

        e.list("Combo6(2)")->setCurrentIndex(9);
        QCOMPARE(e.list("Combo6(2)")->currentText(), QStringLiteral("08"));
        QCOMPARE(e.list("Combo6(2)")->toolTip(), QString());
        QCOMPARE(e.form.values().Combo6[2], 9);
        // A list whose value is an entry shows no brackets, even after a kept value was loaded.
        e.form.load(filled("VALCORIN-2"));
        QCOMPARE(e.list("Combo6(0)")->placeholderText(), QString());
        QCOMPARE(e.list("Combo6(0)")->toolTip(), QString());
    }

    // The entry and security codes are shown as the logger holds them, as the settings file writes
    // them.
    void codesShownPlainly() {
        SettingsValues values = filled("VALCORIN-1F");
        values.Text15 = {QStringLiteral("1234"), QStringLiteral("1234")};
        values.Text16 = {QStringLiteral("87654321"), QStringLiteral("87654321")};
        Editor e(values);
        for (const char* name : {"Text15(0)", "Text15(1)", "Text16(0)", "Text16(1)"}) {
            auto* field = qobject_cast<QLineEdit*>(e[name]);
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            QCOMPARE(field->displayText(), field->text());
        }
        QCOMPARE(drive::text(e.form, "Text16(1)"), QStringLiteral("87654321"));
    }

    // Every number field of a tab shows one decimal separator, the locale's: read values, design
    // values of rows out of use and readings of types without them alike.
    void oneDecimalSeparatorPerTab_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QLocale>("locale");
        for (const char* model : {"VALCORIN-1F", "VALCORIN-2"}) {
            QTest::addRow("%s, Greek", model) << QString::fromLatin1(model) << Greek;
            QTest::addRow("%s, English", model) << QString::fromLatin1(model) << QLocale(QLocale::English);
        }
    }
    void oneDecimalSeparatorPerTab() {
        QFETCH(QString, model);
        QFETCH(QLocale, locale);
        Editor e(filled(model, {}, locale));
        auto* tabs = qobject_cast<QTabWidget*>(e["SSTab1"]);
        const QChar other = locale.decimalPoint() == QStringLiteral(",") ? u'.' : u',';
        int decimals = 0;
        for (int tab = 0; tab < tabs->count(); ++tab)
            for (const QLineEdit* field : tabs->widget(tab)->findChildren<QLineEdit*>()) {
                QVERIFY2(!field->text().contains(other),
                         qPrintable(field->objectName() + u' ' + field->text()));
                decimals += field->text().contains(locale.decimalPoint()) ? 1 : 0;
            }
        QVERIFY(decimals >= 20 * 4); // deviation, hysteresis and the readings of every row
    }

    // The sensor table fits its widest names, the 24 capitals of the alphabet, without cutting them,
    // and the window fits a 1366x768 screen with the whole table in view; a smaller window scrolls
    // every tab.
    void sensorNamesNotCut() {
        const QString widest = QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ");
        SettingsValues values = filled("VALCORIN-1F");
        for (editor::SensorControls& row : values.sensors)
            row.Label44 = widest;
        Editor e(values);
        auto* tabs = qobject_cast<QTabWidget*>(e["SSTab1"]);
        e.form.show();
        QVERIFY(e.form.frameGeometry().width() <= 1366 && e.form.frameGeometry().height() <= 768 - 40);
        QApplication::processEvents();
        for (int j = 0; j < 20; ++j) {
            auto* name = qobject_cast<QLabel*>(e[at("Label44", j)]);
            QVERIFY2(name->contentsRect().width() - 2 * name->margin() >=
                         name->fontMetrics().horizontalAdvance(widest),
                     qPrintable(at("Label44", j)));
            // The longest names, of dictionary words (40 letters), are narrowed to fit, not cut.
            QVERIFY(name->contentsRect().width() - 2 * name->margin() >=
                    0.55 * name->fontMetrics().horizontalAdvance(widest + widest.left(16)));
        }
        // What a scroll area holds is all in view, or reached by its scroll bars.
        const auto reachable = [](const QScrollArea* area, bool inView) {
            const QSize needed = area->widget()->minimumSizeHint();
            const QScrollBar* across = area->horizontalScrollBar();
            const QScrollBar* down = area->verticalScrollBar();
            if (inView && (across->maximum() > 0 || down->maximum() > 0))
                return false;
            return needed.width() <= area->viewport()->width() + across->maximum() &&
                   needed.height() <= area->viewport()->height() + down->maximum();
        };
        tabs->setCurrentIndex(int(editor::SettingsTab::Sensors));
        QApplication::processEvents();
        const QList<QScrollArea*> table = tabs->currentWidget()->findChildren<QScrollArea*>();
        QCOMPARE(table.size(), 2); // the header and the rows
        QVERIFY(reachable(table[0], true));
        QVERIFY(reachable(table[1], false) && table[1]->horizontalScrollBar()->maximum() == 0);

        e.form.resize(640, 400);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QApplication::processEvents();
            QWidget* page = tabs->currentWidget();
            QList<QScrollArea*> areas = page->findChildren<QScrollArea*>();
            if (auto* area = qobject_cast<QScrollArea*>(page))
                areas.append(area);
            QVERIFY2(!areas.isEmpty(), qPrintable(tabs->tabText(tab)));
            for (const QScrollArea* area : areas)
                QVERIFY2(reachable(area, false), qPrintable(tabs->tabText(tab)));
        }
    }

    // Rows 9..20 of the eight-sensor layout, voltages 2 and 3 and the ZQ-2 options are out of use
    // and keep the design values.
    void eightSensorRowsOutOfUse() {
        Editor e(filled("VALCORIN-2"));
        for (int j = 0; j < 20; ++j) {
            for (const char* name : {"Label8", "Label44", "Combo1", "Combo2", "Text2", "Text3", "Text4",
                                     "Text7", "Check1", "Check2", "Check3", "Check4"})
                QVERIFY2(e[at(name, j)]->isEnabled() == (j < 8), qPrintable(at(name, j)));
            for (const char* name : {"Text5", "Text6", "Text8", "Text9"})
                QVERIFY2(j < 8 || !e[at(name, j)]->isEnabled(), qPrintable(at(name, j)));
            QCOMPARE(e.list(at("Combo1", j))->count(), j < 4 ? 3 : j < 8 ? 23 : 0);
        }
        QCOMPARE(drive::text(e.form, "Text6(8)"), QStringLiteral("0,5")); // in the operator's format
        QCOMPARE(drive::text(e.form, "Text9(19)"), QStringLiteral("100,0"));
        QCOMPARE(drive::text(e.form, "Check2(8)"), QStringLiteral("Ανενεργό"));
        QCOMPARE(drive::text(e.form, "Check1(8)"), QStringLiteral("Ναι"));
        for (const char* name :
             {"Option1", "Option2", "Label43(0)", "Label80", "Label81", "Label83(1)", "Label83(2)"})
            QVERIFY2(!e[name]->isEnabled(), name);
        QVERIFY(e["Text10"]->isEnabled() && e["Label83(0)"]->isEnabled());
        QCOMPARE(e.list("Combo10")->count(), 2);
        editor::SensorControls design;
        design.enabled = false;
        design.Text5 = design.Text8 = QStringLiteral("0,0");
        design.Text6 = QStringLiteral("0,5");
        design.Text9 = QStringLiteral("100,0");
        QVERIFY(e.form.values().sensors[8] == design);
    }

    // Each control feeds its own value.
    void everyControlFeedsItsField() {
        const SettingsValues loaded = filled("VALCORIN-1");
        Editor e(loaded);
        SettingsValues expected = e.form.values();
        using Text = QString editor::SensorControls::*;
        const std::pair<const char*, Text> texts[] = {
            {"Text2", &editor::SensorControls::Text2}, {"Text3", &editor::SensorControls::Text3},
            {"Text4", &editor::SensorControls::Text4}, {"Text5", &editor::SensorControls::Text5},
            {"Text6", &editor::SensorControls::Text6}, {"Text7", &editor::SensorControls::Text7},
            {"Text8", &editor::SensorControls::Text8}, {"Text9", &editor::SensorControls::Text9}};
        using Check = bool editor::SensorControls::*;
        const std::pair<const char*, Check> checks[] = {{"Check1", &editor::SensorControls::Check1},
                                                        {"Check2", &editor::SensorControls::Check2},
                                                        {"Check3", &editor::SensorControls::Check3},
                                                        {"Check4", &editor::SensorControls::Check4}};
        for (int j = 0; j < 20; ++j) {
            editor::SensorControls& s = expected.sensors[size_t(j)];
            for (const auto& [name, field] : texts) {
                drive::type(e.form, at(name, j), at(name, j));
                s.*field = at(name, j);
            }
            for (const auto& [name, field] : checks) {
                drive::click(e.form, at(name, j));
                s.*field = !(s.*field);
            }
            const int code = j < 10 ? 4 : (j % 23);
            e.selectType(j, code);
            s.Combo1 = code;
            e.list(at("Combo2", j))->setCurrentIndex(j % 3);
            s.Combo2 = j % 3;
        }
        for (int k = 0; k < 4; ++k) {
            drive::type(e.form, at("Text1", k), at("Text1", k));
            expected.Text1[size_t(k)] = at("Text1", k);
        }
        const std::pair<const char*, QString*> fields[] = {
            {"Text13", &expected.Text13},       {"Text14", &expected.Text14},
            {"Text15(0)", &expected.Text15[0]}, {"Text15(1)", &expected.Text15[1]},
            {"Text16(0)", &expected.Text16[0]}, {"Text16(1)", &expected.Text16[1]}};
        for (const auto& [name, field] : fields) {
            drive::type(e.form, name, name);
            *field = name;
        }
        for (int k = 0; k < 14; ++k) {
            const char* names[4] = {"Combo6", "Combo7", "Combo8", "Combo9"};
            std::array<int, 14>* lists[4] = {&expected.Combo6, &expected.Combo7, &expected.Combo8,
                                             &expected.Combo9};
            for (int n = 0; n < 4; ++n) {
                e.list(at(names[n], k))->setCurrentIndex(k + n + 1);
                (*lists[n])[size_t(k)] = k + n + 1;
            }
        }
        e.list("Combo3")->setCurrentIndex(13);
        expected.Combo3 = 13;
        e.list("Combo10")->setCurrentIndex(3);
        expected.Combo10 = 3;
        drive::click(e.form, "Check5(0)");
        expected.Check5[0] = false;
        drive::click(e.form, "Option2");
        expected.Option1 = false;
        expected.Option2 = true;
        drive::click(e.form, "Check6");
        expected.Check6 = false;
        const int clock[5] = {30, 1, 255, 23, 59};
        const char* clockNames[5] = {"Combo4(0)", "Combo4(1)", "Combo4(2)", "Combo5(0)", "Combo5(1)"};
        for (int i = 0; i < 5; ++i)
            e.list(clockNames[i])->setCurrentIndex(clock[i]);
        expected.Combo4 = {30, 1, 255};
        expected.Combo5 = {23, 59};
        QVERIFY(e.form.values() == expected);
    }

    // A sensor's type decides which of its controls are open.
    void typeDecidesTheControls_data() {
        QTest::addColumn<int>("sensor");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("limits");    // Text2 and Text3 shown, Combo2 hidden
        QTest::addColumn<bool>("deviation"); // Text5 and Text6 enabled
        QTest::addColumn<bool>("readings");  // Text8 and Text9 enabled
        QTest::newRow("contact") << 11 << 1 << 3 << false << false << false;
        QTest::newRow("second kind of contact") << 11 << 0 << 4 << false << false << false;
        QTest::newRow("contact, then humidity") << 11 << 3 << 1 << true << true << true;
        QTest::newRow("temperature probe") << 11 << 1 << 2 << true << true << false;
        QTest::newRow("probe, then pressure") << 11 << 2 << 5 << true << true << true;
        QTest::newRow("digital input: contact") << 0 << 2 << 3 << false << false << false;
        QTest::newRow("digital input: contact, then probe") << 0 << 4 << 2 << true << true << false;
    }
    void typeDecidesTheControls() {
        QFETCH(int, sensor);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, limits);
        QFETCH(bool, deviation);
        QFETCH(bool, readings);
        Editor e(filled("VALCORIN-1F"));
        e.selectType(sensor, from);
        drive::type(e.form, at("Text2", sensor), QStringLiteral("12,5"));
        e.selectType(sensor, to);
        QCOMPARE(!e[at("Text2", sensor)]->isHidden(), limits);
        QCOMPARE(!e[at("Text3", sensor)]->isHidden(), limits);
        QCOMPARE(e[at("Combo2", sensor)]->isHidden(), limits);
        QCOMPARE(e[at("Text5", sensor)]->isEnabled(), deviation);
        QCOMPARE(e[at("Text6", sensor)]->isEnabled(), deviation);
        QCOMPARE(e[at("Text8", sensor)]->isEnabled(), readings);
        QCOMPARE(e[at("Text9", sensor)]->isEnabled(), readings);
        for (const char* open : {"Text4", "Text7", "Combo2", "Check1"})
            QVERIFY(e[at(open, sensor)]->isEnabled());
        // What the hidden fields hold is kept.
        QCOMPARE(e.form.values().sensors[size_t(sensor)].Text2, QStringLiteral("12,5"));
    }

    // Toggles show their state as caption and colour, whoever set it.
    void togglesShowTheirState_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ticked");
        QTest::addColumn<QString>("notTicked");
        const QString yes = QStringLiteral("Ναι");
        const QString no = QStringLiteral("Όχι");
        QTest::newRow("messages") << QStringLiteral("Check1(0)") << yes << no;
        QTest::newRow("active") << QStringLiteral("Check2(19)") << QStringLiteral("Ενεργό")
                                << QStringLiteral("Ανενεργό");
        QTest::newRow("returning within limits") << QStringLiteral("Check3(5)") << yes << no;
        QTest::newRow("leaving limits") << QStringLiteral("Check4(12)") << yes << no;
        QTest::newRow("power events") << QStringLiteral("Check5(0)") << yes << no;
        QTest::newRow("power messages") << QStringLiteral("Check5(1)") << yes << no;
    }
    void togglesShowTheirState() {
        QFETCH(QString, name);
        QFETCH(QString, ticked);
        QFETCH(QString, notTicked);
        const QColor green(128, 255, 128);
        const QColor red(255, 0, 0);
        Editor e(filled("VALCORIN-1F"));
        e.form.show();
        QWidget* toggle = e[name];
        QVERIFY(drive::checked(e.form, name)); // the simulated logger has every one of them on
        QCOMPARE(drive::text(e.form, name), ticked);
        QCOMPARE(paintedColour(toggle), green);
        drive::click(e.form, name);
        QVERIFY(!drive::checked(e.form, name));
        QCOMPARE(drive::text(e.form, name), notTicked);
        QCOMPARE(paintedColour(toggle), red);
        // Loading sets it back: the look follows.
        e.form.load(filled("VALCORIN-1F"));
        QCOMPARE(drive::text(e.form, name), ticked);
        QCOMPARE(paintedColour(toggle), green);
    }

    // The clock box takes the computer's clock and holds the lists; opening the date-and-time tab
    // takes it again while the box is ticked.
    void clockBoxAndDateTab() {
        Editor e(filled("VALCORIN-1F"));
        auto* tabs = qobject_cast<QTabWidget*>(e["SSTab1"]);
        QCOMPARE(tabs->currentIndex(), 3);
        const auto shown = [&e] {
            QStringList texts;
            for (const char* name : {"Combo4(0)", "Combo4(1)", "Combo4(2)", "Combo5(0)", "Combo5(1)"})
                texts.append(e.list(name)->currentText());
            return texts.join(u' ');
        };
        const auto listsEnabled = [&e] { return e["Combo4(0)"]->isEnabled() && e["Combo5(1)"]->isEnabled(); };
        QCOMPARE(shown(), QStringLiteral("4 5 2026 10 07"));
        QVERIFY(!listsEnabled() && !e["Combo4(2)"]->isEnabled());

        // Minutes later, the tab shows the time again.
        e.clock.t = base::naive(QDate(2026, 12, 31), QTime(23, 59));
        tabs->setCurrentIndex(4);
        QCOMPARE(shown(), QStringLiteral("31 12 2026 23 59"));

        // Un-ticked: the lists open and keep the last time taken; the tab no longer takes it.
        drive::click(e.form, "Check6");
        QVERIFY(listsEnabled());
        e.clock.t = base::naive(QDate(2027, 1, 1), QTime(0, 5));
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(4);
        QCOMPARE(shown(), QStringLiteral("31 12 2026 23 59"));
        QVERIFY(!e.form.values().Check6);

        // Ticked again: the clock now; a year beyond the list stops at its end.
        e.clock.t = base::naive(QDate(2300, 2, 1), QTime(6, 0));
        drive::click(e.form, "Check6");
        QCOMPARE(shown(), QStringLiteral("1 2 2255 06 00"));
        QVERIFY(!listsEnabled());
    }

    // A form loaded with the box clear shows the clock values it holds, open for change.
    void clockLoadedWithoutTheBox() {
        SettingsValues values = filled("VALCORIN-2");
        values.Check6 = false;
        values.Combo4 = {28, 1, 24};
        values.Combo5 = {7, 30};
        Editor e(values);
        QCOMPARE(e.list("Combo4(2)")->currentText(), QStringLiteral("2024"));
        QVERIFY(e["Combo4(0)"]->isEnabled());
        QVERIFY(e.form.values() == values);
    }

    // The tab key goes through a sensor row column by column.
    void tabKeyFollowsTheColumns() {
        Editor e(filled("VALCORIN-1F"));
        QStringList order;
        for (QWidget* w = e["Label44(0)"]; order.size() < 15; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->objectName().endsWith(QStringLiteral("(0)")))
                order.append(w->objectName().chopped(3));
        QCOMPARE(order.join(u' '),
                 QStringLiteral("Label44 Combo1 Text2 Text3 Combo2 Text4 Text5 Text6 Text7 Check3 "
                                "Check4 Check1 Text8 Text9 Check2"));
    }

    // OK asks first; only Yes confirms and hides. Cancel and closing hide without confirming.
    void okAndCancel_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("stays");
        QTest::newRow("OK, Yes") << QStringLiteral("Command1") << int(ui::Answer::Yes) << true << true
                                 << false;
        QTest::newRow("OK, No") << QStringLiteral("Command1") << int(ui::Answer::No) << true << false << true;
        QTest::newRow("Cancel") << QStringLiteral("Command2") << -1 << false << false << false;
        QTest::newRow("window closed") << QString() << -1 << false << false << false;
    }
    void okAndCancel() {
        QFETCH(QString, button);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, confirmed);
        QFETCH(bool, stays);
        Editor e(filled("VALCORIN-1F"));
        if (answer >= 0)
            e.windows.answers = {ui::Answer(answer)};
        bool visibleAfter = false;
        e.windows.dialogScripts = {[&](QDialog& d) {
            if (button.isEmpty())
                d.close();
            else
                drive::click(d, button);
            visibleAfter = d.isVisible();
        }};
        e.windows.showModal(e.form);
        QCOMPARE(e.windows.dialogsShown, QStringList{QStringLiteral("SystemSettingsFrm")});
        QCOMPARE(e.windows.shown.size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(e.windows.shown[0],
                     (ui::Message{
                         ui::Icon::Warning, ui::Buttons::YesNo, QStringLiteral("Αλλαγή ρυθμίσεων συστήματος"),
                         QStringLiteral("Προσοχή! Πρόκειται να αλλάξετε τις ρυθμίσεις του συστήματος.\r\n"
                                        "Θέλετε να συνεχίσετε ?")}));
        QCOMPARE(e.form.confirmed(), confirmed);
        QCOMPARE(visibleAfter, stays);
        QCOMPARE(drive::text(e.form, "Command1"), QStringLiteral("ΟΚ"));
        QCOMPARE(drive::text(e.form, "Command2"), QStringLiteral("Άκυρο"));
    }

    // The editing loop after a failed check: the confirmation is taken back and the form shown
    // again with what the operator typed; Cancel then leaves it unconfirmed.
    void shownAgainAfterAFailedCheck() {
        Editor e(filled("VALCORIN-2"));
        e.windows.answers = {ui::Answer::Yes};
        e.windows.dialogScripts = {[](QDialog& d) {
                                       drive::type(d, "Text4(0)", "1441");
                                       drive::click(d, "Command1");
                                   },
                                   [](QDialog& d) { drive::click(d, "Command2"); }};
        e.windows.showModal(e.form);
        QVERIFY(e.form.confirmed());
        QVERIFY(editor::CheckSettingsEdits(e.form.values(), Layout::EightSensor));
        e.form.clearConfirmed();
        e.windows.showModal(e.form);
        QVERIFY(!e.form.confirmed());
        QCOMPARE(drive::text(e.form, "Text4(0)"), QStringLiteral("1441"));
    }

    // Limits typed with a decimal comma or a decimal point reach the checks as typed.
    void decimalCommaAndPoint_data() {
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("passes");
        QTest::newRow("comma and point at the ends of the range")
            << QStringLiteral("1638.3") << QStringLiteral("-1638,3") << true;
        QTest::newRow("one tenth apart") << QStringLiteral("10,0") << QStringLiteral("9.9") << true;
        QTest::newRow("beyond the range") << QStringLiteral("1638,4") << QStringLiteral("0.0") << false;
        QTest::newRow("too close") << QStringLiteral("10") << QStringLiteral("9,95") << false;
    }
    void decimalCommaAndPoint() {
        QFETCH(QString, maximum);
        QFETCH(QString, minimum);
        QFETCH(bool, passes);
        SettingsValues values = filled("VALCORIN-1F");
        values.sensors[18].Text9 = QStringLiteral("1000,0"); // the stand-in's 2000 is beyond any reading
        Editor e(values);
        drive::type(e.form, "Text2(10)", maximum);
        drive::type(e.form, "Text3(10)", minimum);
        const auto failure = editor::CheckSettingsEdits(e.form.values(), Layout::TwentySensor);
        QCOMPARE(!failure, passes);
        if (failure)
            QVERIFY(failure->message.endsWith(QStringLiteral("του αισθητηρίου 11 !")));
    }

    // A double-click on a name label opens the name entry dialog with the label's caption; a
    // confirmed name replaces caption, tool-tip and tag, anything else leaves the label alone.
    void nameLabels_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("key"); // 0: a double-click
        QTest::newRow("point name") << QStringLiteral("VALCORIN-1F") << QStringLiteral("Label44(6)")
                                    << QStringLiteral("Εισαγωγή ονόματος σημείου 7") << true << 0;
        QTest::newRow("point name from the keyboard")
            << QStringLiteral("VALCORIN-1F") << QStringLiteral("Label44(0)")
            << QStringLiteral("Εισαγωγή ονόματος σημείου 1") << true << int(Qt::Key_Return);
        QTest::newRow("point name, cancelled")
            << QStringLiteral("VALCORIN-1F") << QStringLiteral("Label44(19)")
            << QStringLiteral("Εισαγωγή ονόματος σημείου 20") << false << 0;
        QTest::newRow("voltage name") << QStringLiteral("VALCORIN-1F") << QStringLiteral("Label83(2)")
                                      << QStringLiteral("Εισαγωγή ονόματος τάσης 3") << true << 0;
        QTest::newRow("system name") << QStringLiteral("VALCORIN-2") << QStringLiteral("Label66")
                                     << QStringLiteral("Εισαγωγή ονόματος συστήματος") << true << 0;
        QTest::newRow("system name, cancelled")
            << QStringLiteral("VALCORIN-2") << QStringLiteral("Label66")
            << QStringLiteral("Εισαγωγή ονόματος συστήματος") << false << 0;
        QTest::newRow("voltage out of use")
            << QStringLiteral("VALCORIN-2") << QStringLiteral("Label83(1)") << QString() << true << 0;
    }
    void nameLabels() {
        QFETCH(QString, model);
        QFETCH(QString, label);
        QFETCH(QString, caption);
        QFETCH(bool, confirm);
        QFETCH(int, key);
        const SettingsValues loaded = filled(model);
        Editor e(loaded);
        e.form.show();
        if (confirm)
            e.nameEntry = editor::NameResult{QStringLiteral("Α1 ΘΑΛΑΜΟΣ"), QStringLiteral("8031FF0100")};
        auto* name = qobject_cast<QLabel*>(e[label]);
        const QString before = name->text();
        if (key == 0)
            QTest::mouseDClick(name, Qt::LeftButton);
        else
            QTest::keyClick(name, Qt::Key(key));
        QCOMPARE(e.nameCaptions, caption.isEmpty() ? QStringList() : QStringList{caption});

        const bool changed = confirm && !caption.isEmpty();
        QCOMPARE(name->text(), changed ? QStringLiteral("Α1 ΘΑΛΑΜΟΣ") : before);
        QCOMPARE(name->toolTip(), name->text());
        const SettingsValues v = e.form.values();
        const auto named = [&](const SettingsValues& f) -> std::pair<QString, QString> {
            if (label == "Label66")
                return {f.Label66, f.Label66Tag};
            const int index = label.mid(8, label.size() - 9).toInt();
            if (label.startsWith("Label83"))
                return {f.Label83[size_t(index)], f.Label83Tag[size_t(index)]};
            return {f.sensors[size_t(index)].Label44, f.sensors[size_t(index)].Label44Tag};
        };
        QCOMPARE(named(v), changed ? std::pair(QStringLiteral("Α1 ΘΑΛΑΜΟΣ"), QStringLiteral("8031FF0100"))
                                   : named(loaded));
    }
};

QTEST_MAIN(TestSettingsEditorWindow)
#include "test_settings_editor_window.moc"
