/*
 * Builds and runs a six-tab settings dialog that shows one SettingsValues record as editable
 * controls and reads the operator's edits back into a record of the same shape. The constructor
 * builds every tab and stores each control in a member. load() keeps the given record in loaded_
 * and then fills the controls. values() starts from that kept copy and overwrites only what the
 * controls hold, so fields without a control pass through unchanged. Three changes re-derive other
 * controls from the current values: a sensor's type re-runs showRowState, and the clock box and a
 * tab switch re-run showClock. The OK button asks for confirmation before setting confirmed_ and
 * hiding the dialog.
 */
#include "editor/SystemSettingsFrm.h"

#include "base/Clock.h"
#include "codec/SettingsImage.h"
#include "ui/WindowSystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace editor {

namespace {
// Used only to size the Name column; the string is the 24 capitals side by side, as the Name width
// comment below says.
const QString WidestSensorName = QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ");
constexpr int NameLabelMargin = 2;
// How far a long name is narrowed before it is cut: still read at a glance.
constexpr qreal MinNameSqueeze = 0.55;
// With NameLabelMargin at 2 this is 2 * (1 + 2) = 6 pixels: one frame line and one margin on each
// side.
constexpr int NameLabelPadding = 2 * (1 + NameLabelMargin); // the sunken frame's line and the margin
} // namespace

// A name label (Label44, Label83, Label66): shows its name in a sunken field, narrowed where the
// name is wider than the field (a name of dictionary words may be 40 letters), cut with an ellipsis
// only beyond that, with the whole name as its tool-tip; keeps the name tag
// beside it; a double-click asks for a new name, and so do Enter, Space and F2 when it has the
// keyboard focus.
class NameLabel : public QLabel {
public:
    // Panel | Sunken draws the field's frame, and the Base role with auto-fill gives it an
    // input-like background. StrongFocus lets the tab key reach the label so the keys in
    // keyPressEvent can work.
    explicit NameLabel(const QString& name) {
        setObjectName(name);
        setTextFormat(Qt::PlainText);
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMargin(NameLabelMargin);
    }

    // The tool-tip always holds the whole name, because paintEvent may squeeze or cut the visible
    // text. The tag is only carried along with the name; it is read back by values() and
    // sensorValues().
    void setName(const QString& name, const QString& nameTag) {
        setText(name);
        setToolTip(name);
        tag = nameTag;
    }

    // Filled by setName and read back when the form's values are collected; nothing in this class
    // interprets it.
    QString tag;
    // Set by SystemSettingsFrm::nameLabel; while it is empty, a double-click and the four keys do
    // nothing.
    std::function<void()> activated;

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (activated)
            activated();
    }
    // The four keys are consumed here and never reach QLabel; every other key goes to the base
    // class unchanged.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_F2:
            if (activated)
                activated();
            return;
        default:
            QLabel::keyPressEvent(event);
        }
    }
    // Calls QFrame::paintEvent rather than QLabel's, so only the sunken frame is drawn, and the
    // text is drawn here instead.
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        // The text area is the contents rectangle less the margin at left and right; the top and
        // bottom are kept.
        const QRect area = contentsRect().adjusted(margin(), 0, -margin(), 0);
        const int needed = fontMetrics().horizontalAdvance(text());
        // The squeeze is the area width over the text width, clamped below at MinNameSqueeze. For
        // a 200 px area and 300 px of text it is 0.667; for 500 px of text it would be 0.4, so it
        // is raised to 0.55. A zero-width area keeps 1.0 and avoids dividing by zero.
        const qreal squeeze = needed > area.width() && area.width() > 0
                                  ? std::max(MinNameSqueeze, qreal(area.width()) / needed)
                                  : 1.0;
        painter.save();
        // Translating first and then scaling only x keeps the text starting at the area's left
        // edge while it is narrowed.
        painter.translate(area.left(), 0);
        painter.scale(squeeze, 1.0);
        // In scaled units the rectangle is the area width divided by the squeeze, so that it fills
        // the real area once drawn. With 200 px and 0.55 that is 363 units, and a 500 px name is
        // then elided to fit 363.
        const QRect squeezed(0, area.top(), int(area.width() / squeeze), area.height());
        style()->drawItemText(&painter, squeezed, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, squeezed.width()),
                              QPalette::Text);
        // The focus rectangle below is drawn after the restore, so it is not squeezed and covers
        // the full contents rectangle.
        painter.restore();
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = contentsRect();
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
};

namespace {

// For example, ("Label44", 3) gives "Label44(3)". These indexed object names are given to each
// repeated control.
QString indexed(const char* name, int index) {
    return QString::fromLatin1(name) + u'(' + QString::number(index) + u')';
}

// Every list in the dialog is made here, so each one gets the tip-clearing connection below.
QComboBox* list(const QString& name, const QStringList& entries) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->addItems(entries);
    combo->setMaxVisibleItems(16);
    // A kept value's tip goes once an entry is picked.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo](int index) {
        // select() sets index -1 when it shows a kept value, and that change must not clear the
        // kept value's tip; only a real entry clears it.
        if (index >= 0)
            combo->setToolTip(QString());
    });
    return combo;
}

QLineEdit* field(const QString& name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    return edit;
}

// A list shows the position when it has that entry, and no entry otherwise; then `kept`, the value
// kept from the image, stands in the list greyed, with a tip, until the operator picks an entry.
void select(QComboBox* combo, int position, const QString& kept = {}) {
    // The placeholder appears only when there is no entry and a kept value exists. With no entry
    // and an empty kept value, the list is left blank with no tip.
    const bool entry = position >= 0 && position < combo->count();
    // The placeholder and tip are set before the index changes, so that the list's own index
    // handler sees a -1 index and leaves the new tip in place.
    combo->setPlaceholderText(entry || kept.isEmpty() ? QString() : KeptValueText(kept));
    combo->setToolTip(combo->placeholderText().isEmpty() ? QString() : KeptValueTip);
    combo->setCurrentIndex(entry ? position : -1);
}

// The position the list shows, or the kept one when it shows none.
int selected(const QComboBox* combo, int kept) {
    // values() and sensorValues() pass the record's own value as kept, so a list still showing a
    // kept value returns that value unchanged.
    return combo->currentIndex() >= 0 ? combo->currentIndex() : kept;
}

// A tab's content in a scroll area, kept at its top left, so that a small screen still reaches it.
QScrollArea* scrolled(QLayout* content) {
    // The stretch to the right of the content and the stretch below it keep the content at the top
    // left. widgetResizable lets the inner widget grow with the viewport, and scroll bars appear
    // only when the content is larger.
    auto* inner = new QWidget;
    auto* outer = new QVBoxLayout(inner);
    auto* row = new QHBoxLayout;
    row->addLayout(content);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(inner);
    return area;
}

QLabel* caption(const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text);
    // A null buddy is allowed and leaves the label as plain text.
    label->setBuddy(buddy);
    return label;
}

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// The sensor table's columns, left to right.
enum Column {
    RowCaption,
    Name,
    Type,
    MaxLimit, // Text2, or the contact alarm Combo2 across both limit columns
    MinLimit, // Text3
    Rate,     // Text4
    Deviation,
    Hysteresis,
    Delay,
    LogReturning, // Check3
    LogLeaving,   // Check4
    Messages,     // Check1
    Reading4,     // Text8
    Reading20,    // Text9
    Active,       // Check2
    ColumnCount
};

const QString EventLoggingCaption = QStringLiteral("Καταγραφή Συμβάντων");
const QString MessagesCaption = QStringLiteral("Δημιουργία Μηνυμάτων");

// The header of each column (the row captions have none).
const std::array<QString, ColumnCount> ColumnCaptions = {QString(),
                                                         QStringLiteral("Όνομα Σημείου"),
                                                         QStringLiteral("Τύπος"),
                                                         QStringLiteral("Μέγιστο Όριο"),
                                                         QStringLiteral("Ελάχιστο Όριο"),
                                                         QStringLiteral("Ρυθμός Καταγραφής"),
                                                         QStringLiteral("Απόκλιση"),
                                                         QStringLiteral("Υστέριση Ορίων"),
                                                         QStringLiteral("Καθυστέρηση Εκτός Ορίων"),
                                                         QStringLiteral("Εντός"),
                                                         QStringLiteral("Εκτός"),
                                                         MessagesCaption,
                                                         QStringLiteral("Ένδειξη 4mA"),
                                                         QStringLiteral("Ένδειξη 20mA"),
                                                         QStringLiteral("Ενεργό")};

constexpr int ColumnSpacing = 3;

// The widths of the sensor table's columns: each fits its control's widest value and every word
// of its header (headers wrap between words).
std::array<int, ColumnCount> columnWidths(const QFontMetrics& fm) {
    // The Type column fits the widest text among the codes returned by SensorTypeCodes(true).
    int typeWidth = 0;
    for (int code : registry::SensorTypeCodes(true))
        typeWidth = std::max(typeWidth, fm.horizontalAdvance(registry::SensorTypeText(code)));
    // Each numeric column is as wide as the sample text plus 16 px; "whole" does the same for five
    // digits.
    const int number = fm.horizontalAdvance(QStringLiteral("-1638,33")) + 16;
    const int whole = fm.horizontalAdvance(QStringLiteral("00000")) + 16;
    const int yesNo =
        std::max(fm.horizontalAdvance(QStringLiteral("Ναι")), fm.horizontalAdvance(QStringLiteral("Όχι"))) +
        16;
    std::array<int, ColumnCount> widths{};
    // The row-caption column fits the sample text plus 6 px.
    widths[RowCaption] = fm.horizontalAdvance(QStringLiteral("Αισθητήριο 20")) + 6;
    // A name is at most 24 code bytes: the 24 capitals side by side (a longer name made of dictionary
    // words is cut with an ellipsis, and whole in its tool-tip).
    widths[Name] = fm.horizontalAdvance(WidestSensorName) + NameLabelPadding;
    widths[Type] = typeWidth + 36;
    for (int c : {MaxLimit, MinLimit, Deviation, Hysteresis, Reading4, Reading20})
        widths[size_t(c)] = number;
    widths[Rate] = widths[Delay] = whole;
    widths[LogReturning] = widths[LogLeaving] = widths[Messages] = yesNo;
    widths[Active] = fm.horizontalAdvance(QStringLiteral("Ανενεργό")) + 16;
    // After the content widths, each column is widened to the widest single word of its header
    // plus 6 px, because headers wrap only between words.
    for (int c = 0; c < ColumnCount; ++c)
        for (const QString& word : ColumnCaptions[size_t(c)].split(u' ', Qt::SkipEmptyParts))
            widths[size_t(c)] = std::max(widths[size_t(c)], fm.horizontalAdvance(word) + 6);
    // The two event-logging columns share one header.
    const int shared = fm.horizontalAdvance(QStringLiteral("Καταγραφή")) + 6 - ColumnSpacing;
    if (widths[LogReturning] + widths[LogLeaving] < shared)
        widths[LogReturning] = widths[LogLeaving] = (shared + 1) / 2;
    return widths;
}

// The header and the body each get a grid from this function with the same widths and spacing,
// which is what keeps their columns lined up.
QGridLayout* tableGrid(QWidget* owner, const std::array<int, ColumnCount>& widths) {
    auto* grid = new QGridLayout(owner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(ColumnSpacing);
    grid->setVerticalSpacing(2);
    for (int c = 0; c < ColumnCount; ++c)
        grid->setColumnMinimumWidth(c, widths[size_t(c)]);
    // The extra column after the last one takes all spare width, so the real columns keep their
    // minimum widths instead of spreading out.
    grid->setColumnStretch(ColumnCount, 1);
    return grid;
}

QLabel* headerLabel(const QString& text, int width) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    // A fixed width makes the caption wrap at its column's width and never widen the column.
    label->setFixedWidth(width);
    return label;
}

// Indexed by the schedule row d, and sized to registry::ScheduleDays.
const std::array<QString, registry::ScheduleDays> DayNames = {
    QStringLiteral("Κυριακή"), QStringLiteral("Δευτέρα"), QStringLiteral("Τρίτη"),
    QStringLiteral("Τετάρτη"), QStringLiteral("Πέμπτη"),  QStringLiteral("Παρασκευή"),
    QStringLiteral("Σάββατο")};

} // namespace

// Each tab builder stores its controls in members. buildSensorsTab must run before the resize at
// the end, because it sets tableWidth_.
SystemSettingsFrm::SystemSettingsFrm(ui::WindowSystem& windows, const base::Clock& clock,
                                     NameEntryHook askName, QWidget* parent)
    : QDialog(parent)
    , windows_(windows)
    , clock_(clock)
    , askName_(std::move(askName)) {
    setObjectName(QStringLiteral("SystemSettingsFrm"));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    tabs_->addTab(buildTelephoneTab(), QStringLiteral("Τηλεφωνική Ειδοποίηση"));
    tabs_->addTab(buildIdentifiersTab(), QStringLiteral("Αναγνωριστικά Συστήματος"));
    tabs_->addTab(buildCodesTab(), QStringLiteral("Κωδικοί Συστήματος"));
    tabs_->addTab(buildSensorsTab(), QStringLiteral("Ρυθμίσεις Αισθητηρίων"));
    tabs_->addTab(buildDateTimeTab(), QStringLiteral("Ημερομηνία και Ώρα"));
    tabs_->addTab(buildMainsTab(), QStringLiteral("Ρυθμίσεις Δικτύου Ρεύματος"));
    // The starting tab is chosen before currentChanged is connected, so tabChanged does not run
    // while the controls are still empty.
    tabs_->setCurrentIndex(int(SettingsTab::Sensors));
    connect(tabs_, &QTabWidget::currentChanged, this, &SystemSettingsFrm::tabChanged);

    auto* ok = new QPushButton(QStringLiteral("ΟΚ"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    // Both buttons have auto-default turned off, so Enter goes to the focused control; a NameLabel
    // uses Enter to ask for a name.
    ok->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &SystemSettingsFrm::accept);
    auto* cancel = new QPushButton(QStringLiteral("Άκυρο"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &SystemSettingsFrm::reject);
    for (QPushButton* b : {ok, cancel})
        b->setMinimumWidth(100);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);

    // Wide enough for the whole sensor table and its scroll bar, no taller than a 768-line screen
    // allows.
    resize(std::min(tableWidth_ + 50 + style()->pixelMetric(QStyle::PM_ScrollBarExtent), 1340), 690);
}

SystemSettingsFrm::~SystemSettingsFrm() = default;

// Makes a checkable push button whose caption and colours come from ToggleLookOf for its kind and
// state, and are refreshed on every toggle.
QPushButton* SystemSettingsFrm::toggle(const QString& name, ToggleKind kind) {
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setCheckable(true);
    button->setAutoDefault(false);
    const auto show = [button, kind](bool ticked) {
        const ToggleLook look = ToggleLookOf(kind, ticked);
        button->setText(look.caption);
        // A toggle of a row not in use keeps its state's colour, faded towards grey.
        const auto faded = [](int c) { return (c + 2 * 200) / 3; };
        button->setStyleSheet(
            QStringLiteral("QPushButton { background-color: rgb(%1, %2, %3); color: black;"
                           " border: 1px solid rgb(90, 90, 90); padding: 2px 3px; }"
                           " QPushButton:disabled { background-color: rgb(%4, %5, %6);"
                           " color: rgb(100, 100, 100); border-color: rgb(160, 160, 160); }")
                .arg(look.red)
                .arg(look.green)
                .arg(look.blue)
                .arg(faded(look.red))
                .arg(faded(look.green))
                .arg(faded(look.blue)));
    };
    // The lambda captures the button and copies its kind, so each button keeps its own look.
    connect(button, &QPushButton::toggled, button, show);
    // The design state: the yes/no toggles ticked, the active toggle not.
    button->setChecked(kind == ToggleKind::YesNo);
    // setChecked(false) on a new button does not emit toggled, so an Active toggle would get no
    // look without this explicit call; for a YesNo toggle it repeats the same look.
    show(button->isChecked());
    return button;
}

// The activation captures the label, its prompt and this, so a double-click or key press on it
// calls askName with its own prompt.
NameLabel* SystemSettingsFrm::nameLabel(const QString& name, const QString& caption) {
    auto* label = new NameLabel(name);
    label->activated = [this, label, caption] { askName(*label, caption); };
    return label;
}

QWidget* SystemSettingsFrm::buildTelephoneTab() {
    auto* phoneGrid = new QGridLayout;
    for (int k = 0; k < 4; ++k) {
        text1_[size_t(k)] = field(indexed("Text1", k));
        // The minimum width fits 24 zeros of the current font.
        text1_[size_t(k)]->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24);
        phoneGrid->addWidget(caption(QString::number(k + 1), text1_[size_t(k)]), k, 0);
        phoneGrid->addWidget(text1_[size_t(k)], k, 1);
    }
    combo3_ = list(QStringLiteral("Combo3"), NumberEntries(2, 15));
    combo3_->setCurrentIndex(0);
    auto* rings = new QHBoxLayout;
    rings->addWidget(caption(QStringLiteral("Αριθμός Χτύπων Τηλεφώνου"), combo3_));
    rings->addWidget(combo3_);
    rings->addStretch();
    auto* phones = new QVBoxLayout;
    phones->addWidget(heading(QStringLiteral("Τηλέφωνα Ειδοποίησης :")));
    phones->addLayout(phoneGrid);
    phones->addSpacing(16);
    phones->addLayout(rings);

    // Each period takes seven columns: hour, ':', minute, '-', hour, ':', minute. Column 8 is a
    // gap between the periods, and the heading spans all 17 columns.
    auto* schedule = new QGridLayout;
    schedule->setHorizontalSpacing(3);
    schedule->addWidget(heading(QStringLiteral("Ωράριο Αυτόματης Τηλεφωνικής Ειδοποίησης :")), 0, 0, 1, 17);
    const char* names[4] = {"Combo6", "Combo7", "Combo8", "Combo9"};
    for (int period = 0; period < 2; ++period)
        schedule->addWidget(
            new QLabel(period == 0 ? QStringLiteral("1η Περίοδος:") : QStringLiteral("2η Περίοδος:")), 1,
            1 + 8 * period, 1, 7, Qt::AlignHCenter);
    for (int d = 0; d < registry::ScheduleDays; ++d) {
        schedule->addWidget(new QLabel(DayNames[size_t(d)]), d + 2, 0);
        for (int period = 0; period < 2; ++period) {
            // k numbers the periods day by day, two per day; for example, day 2, period 1 gives k
            // = 5. The same k indexes schedule_ and the record's Combo6 to Combo9 arrays.
            const int k = 2 * d + period;
            for (int n = 0; n < 4; ++n) {
                // Even n (Combo6 and Combo8) list hours 0 to 23, and odd n (Combo7 and Combo9)
                // list minutes 0 to 59.
                QComboBox* combo = list(indexed(names[n], k), TwoDigitEntries(0, n % 2 == 0 ? 23 : 59, true));
                schedule_[size_t(n)][size_t(k)] = combo;
                // List n sits at column at + 2n, so for period 0 the lists take columns 1, 3, 5
                // and 7, and the separators take the even columns between them.
                schedule->addWidget(combo, d + 2, 1 + 8 * period + 2 * n);
            }
            const int at = 1 + 8 * period;
            schedule->addWidget(new QLabel(QStringLiteral(":")), d + 2, at + 1);
            // The '-' between the two times is centred in its column; the colons are not.
            schedule->addWidget(new QLabel(QStringLiteral("-")), d + 2, at + 3, Qt::AlignHCenter);
            schedule->addWidget(new QLabel(QStringLiteral(":")), d + 2, at + 5);
        }
    }
    schedule->setColumnMinimumWidth(8, 24); // between the two periods
    int dayWidth = 0;
    for (const QString& day : DayNames)
        dayWidth = std::max(dayWidth, fontMetrics().horizontalAdvance(day));
    schedule->setColumnMinimumWidth(0, dayWidth + 12); // the day names apart from the lists

    auto* content = new QHBoxLayout;
    content->addLayout(phones);
    content->addSpacing(40);
    content->addLayout(schedule);
    content->setAlignment(phones, Qt::AlignTop);
    content->setAlignment(schedule, Qt::AlignTop);
    return scrolled(content);
}

QWidget* SystemSettingsFrm::buildIdentifiersTab() {
    text14_ = field(QStringLiteral("Text14"));
    text14_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    label66_ = nameLabel(QStringLiteral("Label66"), QStringLiteral("Εισαγωγή ονόματος συστήματος"));
    // The field is at least 42 average characters wide, and longer names are squeezed or cut by
    // NameLabel itself.
    label66_->setMinimumWidth(fontMetrics().averageCharWidth() * 42);
    auto* grid = new QGridLayout;
    grid->addWidget(caption(QStringLiteral("Αριθμός Συστήματος :"), text14_), 0, 0);
    grid->addWidget(text14_, 0, 1, Qt::AlignLeft);
    grid->addWidget(caption(QStringLiteral("Όνομα Συστήματος")), 1, 0);
    grid->addWidget(label66_, 1, 1);
    return scrolled(grid);
}

QWidget* SystemSettingsFrm::buildCodesTab() {
    const QString captions[4] = {
        QStringLiteral("Κωδικός Εισόδου :"), QStringLiteral("Επιβεβαίωση Κωδικού Εισόδου :"),
        QStringLiteral("Κωδικός Ασφαλείας :"), QStringLiteral("Επιβεβαίωση Κωδικού Ασφαλείας :")};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        // i = 0 and 1 give Text15(0) and Text15(1); i = 2 and 3 give Text16(0) and Text16(1).
        QLineEdit* edit = field(indexed(i < 2 ? "Text15" : "Text16", i % 2));
        edit->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 14);
        (i < 2 ? text15_ : text16_)[size_t(i % 2)] = edit;
        // The row is i + i / 2, so the four fields land in rows 0, 1, 3 and 4, and row 2 stays
        // empty as the gap below.
        grid->addWidget(caption(captions[i], edit), i + i / 2, 0);
        grid->addWidget(edit, i + i / 2, 1);
    }
    grid->setRowMinimumHeight(2, 12); // the entry code apart from the security code
    return scrolled(grid);
}

QWidget* SystemSettingsFrm::buildSensorsTab() {
    const std::array<int, ColumnCount> widths = columnWidths(fontMetrics());
    // The table width is the sum of the 15 column widths plus 14 gaps of ColumnSpacing, which is
    // 42 px. The constructor uses it to size the dialog.
    tableWidth_ = ColumnSpacing * (ColumnCount - 1);
    for (int w : widths)
        tableWidth_ += w;

    // The header, two lines: the event-logging columns share one caption above their own.
    auto* header = new QWidget;
    QGridLayout* top = tableGrid(header, widths);
    for (int c = 0; c < ColumnCount; ++c) {
        if (c == RowCaption)
            continue;
        // The two event-logging captions take only the lower header row; the shared caption is
        // placed over both of them afterwards.
        if (c == LogReturning || c == LogLeaving) {
            top->addWidget(headerLabel(ColumnCaptions[size_t(c)], widths[size_t(c)]), 1, c);
            continue;
        }
        // Every other header caption spans both header rows, so that it lines up at the bottom
        // with its column.
        top->addWidget(headerLabel(ColumnCaptions[size_t(c)], widths[size_t(c)]), 0, c, 2, 1);
    }
    top->addWidget(
        headerLabel(EventLoggingCaption, widths[LogReturning] + ColumnSpacing + widths[LogLeaving]), 0,
        LogReturning, 1, 2);

    auto* table = new QWidget;
    QGridLayout* grid = tableGrid(table, widths);
    static const char* textNames[8] = {"Text2", "Text3", "Text4", "Text5",
                                       "Text6", "Text7", "Text8", "Text9"};
    static const int textColumns[8] = {MaxLimit,   MinLimit, Rate,     Deviation,
                                       Hysteresis, Delay,    Reading4, Reading20};
    static const char* checkNames[4] = {"Check1", "Check2", "Check3", "Check4"};
    // checkColumns lines up with checkNames, so Check2 (c == 1) is the row's Active toggle and the
    // other three are yes/no toggles.
    static const int checkColumns[4] = {Messages, Active, LogReturning, LogLeaving};
    for (int j = 0; j < FormSensors; ++j) {
        SensorRow& row = rows_[size_t(j)];
        std::array<QWidget*, ColumnCount> cells{};
        row.caption = new QLabel(QStringLiteral("Αισθητήριο ") + QString::number(j + 1));
        row.caption->setObjectName(indexed("Label8", j));
        cells[RowCaption] = row.caption;
        row.name = nameLabel(indexed("Label44", j),
                             QStringLiteral("Εισαγωγή ονόματος σημείου ") + QString::number(j + 1));
        cells[Name] = row.name;
        row.type = list(indexed("Combo1", j), {});
        // Picking a type re-derives the row's enabled and shown cells; load() blocks this signal
        // while it refills the list.
        connect(row.type, &QComboBox::currentIndexChanged, this, [this, j] { showRowState(j); });
        cells[Type] = row.type;
        for (int t = 0; t < 8; ++t) {
            row.text[size_t(t)] = field(indexed(textNames[t], j));
            row.text[size_t(t)]->setAlignment(Qt::AlignRight);
            // cells is indexed by column, so the tab order set below follows the columns and not
            // the creation order.
            cells[size_t(textColumns[t])] = row.text[size_t(t)];
        }
        for (int c = 0; c < 4; ++c) {
            row.check[size_t(c)] =
                toggle(indexed(checkNames[c], j), c == 1 ? ToggleKind::Active : ToggleKind::YesNo);
            cells[size_t(checkColumns[c])] = row.check[size_t(c)];
        }
        row.contact = list(indexed("Combo2", j), {});
        // The contact list covers both limit columns and the gap between them, matching its
        // two-column span in the grid.
        row.contact->setFixedWidth(widths[MaxLimit] + ColumnSpacing + widths[MinLimit]);
        row.contact->setVisible(false);
        // Left to right, so that the tab key follows the columns; the contact alarm list after
        // the limits whose place it takes.
        for (int c = 0; c < ColumnCount; ++c) {
            // The row caption is not fixed and takes its column's minimum width; every other cell
            // is fixed so header and body stay aligned.
            if (c != RowCaption)
                cells[size_t(c)]->setFixedWidth(widths[size_t(c)]);
            grid->addWidget(cells[size_t(c)], j, c);
            // Adding the contact list right after MinLimit puts it next in the tab order, behind
            // the two limit fields it replaces when shown.
            if (c == MinLimit)
                grid->addWidget(row.contact, j, MaxLimit, 1, 2);
        }
    }
    // A stretching row after the last sensor row keeps the rows packed at the top.
    grid->setRowStretch(FormSensors, 1);

    auto* headerArea = new QScrollArea;
    headerArea->setFrameShape(QFrame::NoFrame);
    headerArea->setWidgetResizable(true);
    // Both scroll bars are turned off, so the header moves only with the connection below; its
    // fixed height is its content's preferred height.
    headerArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    headerArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    headerArea->setWidget(header);
    headerArea->setFixedHeight(header->sizeHint().height());
    auto* tableArea = new QScrollArea;
    tableArea->setFrameShape(QFrame::NoFrame);
    tableArea->setWidgetResizable(true);
    tableArea->setWidget(table);
    // The header follows the table when it scrolls sideways.
    connect(tableArea->horizontalScrollBar(), &QScrollBar::valueChanged, headerArea->horizontalScrollBar(),
            &QScrollBar::setValue);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    // Below the table: the bypass duration, or the ZQ-2 selector's supply.
    text10_ = field(QStringLiteral("Text10"));
    // The bypass field is as wide as the Rate column.
    text10_->setFixedWidth(widths[Rate]);
    text10_->setAlignment(Qt::AlignRight);
    label43_[1] = caption(QStringLiteral("Διάρκεια παράκαμψης αισθητηρίου (ώρες):"), text10_);
    label43_[1]->setObjectName(QStringLiteral("Label43(1)"));
    label43_[0] = caption(QStringLiteral("Επιλογέας ZQ-2"));
    label43_[0]->setObjectName(QStringLiteral("Label43(0)"));
    auto* supply = new QWidget; // the two options exclude each other
    auto* supplyLayout = new QHBoxLayout(supply);
    supplyLayout->setContentsMargins(0, 0, 0, 0);
    option1_ = new QRadioButton(Zq2SupplyTexts[0], supply);
    option1_->setObjectName(QStringLiteral("Option1"));
    // Option1 is the default until load() sets the record's choice.
    option1_->setChecked(true);
    option2_ = new QRadioButton(Zq2SupplyTexts[1], supply);
    option2_->setObjectName(QStringLiteral("Option2"));
    supplyLayout->addWidget(option1_);
    supplyLayout->addWidget(option2_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(label43_[1]);
    bottom->addWidget(text10_);
    bottom->addSpacing(40);
    bottom->addWidget(label43_[0]);
    bottom->addWidget(supply);
    bottom->addStretch();

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(headerArea);
    layout->addWidget(line);
    layout->addWidget(tableArea, 1);
    layout->addLayout(bottom);
    return page;
}

QWidget* SystemSettingsFrm::buildDateTimeTab() {
    // Starts ticked; load() sets it from the record.
    check6_ = new QCheckBox(QStringLiteral("Αυτόματη ρύθμιση απο το ρολόι του υπολογιστή"));
    check6_->setObjectName(QStringLiteral("Check6"));
    check6_->setChecked(true);
    // Each tick or untick re-reads the form and refreshes the date and time lists through
    // clockBoxChanged.
    connect(check6_, &QCheckBox::toggled, this, &SystemSettingsFrm::clockBoxChanged);
    combo4_ = {list(QStringLiteral("Combo4(0)"), NumberEntries(1, 31)),
               list(QStringLiteral("Combo4(1)"), NumberEntries(1, 12)),
               list(QStringLiteral("Combo4(2)"), NumberEntries(2000, 2255))};
    combo5_ = {list(QStringLiteral("Combo5(0)"), TwoDigitEntries(0, 23, false)),
               list(QStringLiteral("Combo5(1)"), TwoDigitEntries(0, 59, false))};

    auto* grid = new QGridLayout;
    const QString captions[3] = {QStringLiteral("Ημέρα"), QStringLiteral("Μήνας"), QStringLiteral("Έτος")};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(caption(captions[i], combo4_[size_t(i)]), i, 0);
        grid->addWidget(combo4_[size_t(i)], i, 1, Qt::AlignLeft);
    }
    auto* time = new QHBoxLayout;
    time->addWidget(combo5_[0]);
    time->addWidget(new QLabel(QStringLiteral(":")));
    time->addWidget(combo5_[1]);
    grid->addWidget(caption(QStringLiteral("Ώρα"), combo5_[0]), 3, 0);
    grid->addLayout(time, 3, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    auto* content = new QVBoxLayout;
    content->addWidget(check6_);
    content->addSpacing(12);
    content->addLayout(grid);
    return scrolled(content);
}

QWidget* SystemSettingsFrm::buildMainsTab() {
    combo10_ = list(QStringLiteral("Combo10"), {});
    // The list starts empty and is filled in load(). The minimum content length, in characters,
    // comes from the first power-mode text.
    combo10_->setMinimumContentsLength(int(PowerModeTexts[0].size()));
    text13_ = field(QStringLiteral("Text13"));
    text13_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    check5_ = {toggle(QStringLiteral("Check5(0)"), ToggleKind::YesNo),
               toggle(QStringLiteral("Check5(1)"), ToggleKind::YesNo)};
    for (QPushButton* check : check5_)
        check->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("Όχι")) + 24);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(6);
    grid->addWidget(caption(QStringLiteral("Παρακολούθηση:"), combo10_), 0, 0);
    grid->addWidget(combo10_, 0, 1, Qt::AlignLeft);
    grid->addWidget(caption(QStringLiteral("Καθυστέρηση Διακοπής"), text13_), 1, 0);
    grid->addWidget(text13_, 1, 1, Qt::AlignLeft);
    grid->addWidget(caption(EventLoggingCaption), 2, 0);
    grid->addWidget(check5_[0], 2, 1, Qt::AlignLeft);
    grid->addWidget(caption(MessagesCaption), 3, 0);
    grid->addWidget(check5_[1], 3, 1, Qt::AlignLeft);
    grid->setRowMinimumHeight(4, 12);
    grid->addWidget(heading(QStringLiteral("Όνομα Τάσης")), 5, 1);
    for (int v = 0; v < 3; ++v) {
        voltageCaption_[size_t(v)] = new QLabel(QStringLiteral("Τάση ") + QString::number(v + 1));
        // The three captions are named Label79, Label80 and Label81.
        voltageCaption_[size_t(v)]->setObjectName(QStringLiteral("Label") + QString::number(79 + v));
        label83_[size_t(v)] = nameLabel(indexed("Label83", v),
                                        QStringLiteral("Εισαγωγή ονόματος τάσης ") + QString::number(v + 1));
        label83_[size_t(v)]->setMinimumWidth(fontMetrics().averageCharWidth() * 42);
        grid->addWidget(voltageCaption_[size_t(v)], 6 + v, 0);
        grid->addWidget(label83_[size_t(v)], 6 + v, 1);
    }
    return scrolled(grid);
}

void SystemSettingsFrm::load(const SettingsValues& form) {
    // The whole record is kept, because values() and sensorValues() start from it and change only
    // what the controls hold.
    loaded_ = form;
    for (int j = 0; j < FormSensors; ++j) {
        const SensorControls& s = form.sensors[size_t(j)];
        SensorRow& row = rows_[size_t(j)];
        const QList<int> codes = SensorTypeList(form, j);
        // Blocking the type list's signals stops showRowState from running while the list is
        // cleared and refilled and while the rest of the row is still stale; it is called once the
        // row is complete.
        const QSignalBlocker block(row.type);
        row.type->clear();
        for (int code : codes)
            row.type->addItem(registry::SensorTypeText(code), code);
        select(row.type, int(codes.indexOf(s.Combo1)),
               codes.isEmpty() ? QString() : QString::number(s.Combo1));
        row.contact->clear();
        // The contact list gets entries only when the row has type codes. It is selected without a
        // kept value, so an out-of-range Combo2 leaves it blank, and sensorValues still returns
        // the record's value.
        if (!codes.isEmpty())
            for (const QString& alarm : ContactAlarmTexts)
                row.contact->addItem(alarm);
        select(row.contact, s.Combo2);
        row.name->setName(s.Label44, s.Label44Tag);
        const QString texts[8] = {s.Text2, s.Text3, s.Text4, s.Text5, s.Text6, s.Text7, s.Text8, s.Text9};
        for (int t = 0; t < 8; ++t)
            row.text[size_t(t)]->setText(texts[t]);
        const bool checks[4] = {s.Check1, s.Check2, s.Check3, s.Check4};
        for (int c = 0; c < 4; ++c)
            row.check[size_t(c)]->setChecked(checks[c]);
        // This runs after all the row's controls are set, because the row state is computed from
        // sensorValues, which reads those controls.
        showRowState(j);
    }

    for (int k = 0; k < 4; ++k)
        text1_[size_t(k)]->setText(form.Text1[size_t(k)]);
    text10_->setText(form.Text10);
    // The caption is enabled and disabled together with the bypass field.
    text10_->setEnabled(form.Text10Enabled);
    label43_[1]->setEnabled(form.Text10Enabled);
    text13_->setText(form.Text13);
    text14_->setText(form.Text14);
    for (int i = 0; i < 2; ++i) {
        text15_[size_t(i)]->setText(form.Text15[size_t(i)]);
        text16_[size_t(i)]->setText(form.Text16[size_t(i)]);
    }
    // The kept text adds 2 to the position, the same offset as the list built from
    // NumberEntries(2, 15). A Combo3 of 20 is past its 14 entries and shows "22".
    select(combo3_, form.Combo3, QString::number(form.Combo3 + 2)); // the ring count
    const std::array<const std::array<int, SchedulePeriods>*, 4> schedule = {&form.Combo6, &form.Combo7,
                                                                             &form.Combo8, &form.Combo9};
    for (int n = 0; n < 4; ++n)
        for (int k = 0; k < SchedulePeriods; ++k)
            select(schedule_[size_t(n)][size_t(k)], (*schedule[size_t(n)])[size_t(k)],
                   ScheduleText((*schedule[size_t(n)])[size_t(k)]));
    // The power-mode entries depend on the record, so the list is rebuilt on every load.
    combo10_->clear();
    combo10_->addItems(PowerModeEntries(form));
    select(combo10_, form.Combo10, QString::number(form.Combo10));
    for (int i = 0; i < 2; ++i)
        check5_[size_t(i)]->setChecked(form.Check5[size_t(i)]);
    (form.Option2 ? option2_ : option1_)->setChecked(true);
    option1_->setEnabled(form.zq2Enabled);
    option2_->setEnabled(form.zq2Enabled);
    label43_[0]->setEnabled(form.zq2Enabled);
    label66_->setName(form.Label66, form.Label66Tag);
    for (int v = 0; v < 3; ++v) {
        label83_[size_t(v)]->setName(form.Label83[size_t(v)], form.Label83Tag[size_t(v)]);
        label83_[size_t(v)]->setEnabled(form.voltageEnabled[size_t(v)]);
        voltageCaption_[size_t(v)]->setEnabled(form.voltageEnabled[size_t(v)]);
    }

    // The clock box last: ticked, it takes the computer's clock.
    const QSignalBlocker block(check6_);
    check6_->setChecked(form.Check6);
    // SetClockBox works on a copy, so loaded_ keeps the record's own date and time. The current
    // time only reaches the lists, and through them values().
    SettingsValues clock = form;
    SetClockBox(clock, form.Check6, clock_.now());
    showClock(clock);
}

// Starts from the loaded sensor, so any field without a control keeps its value. Combo1 changes
// only when a type entry is picked; otherwise the record's code stays, even when it is not in the
// list.
SensorControls SystemSettingsFrm::sensorValues(int j) const {
    const SensorRow& row = rows_[size_t(j)];
    SensorControls s = loaded_.sensors[size_t(j)];
    s.Label44 = row.name->text();
    s.Label44Tag = row.name->tag;
    if (row.type->currentIndex() >= 0)
        s.Combo1 = row.type->currentData().toInt();
    QString* texts[8] = {&s.Text2, &s.Text3, &s.Text4, &s.Text5, &s.Text6, &s.Text7, &s.Text8, &s.Text9};
    for (int t = 0; t < 8; ++t)
        *texts[t] = row.text[size_t(t)]->text();
    s.Combo2 = selected(row.contact, s.Combo2);
    bool* checks[4] = {&s.Check1, &s.Check2, &s.Check3, &s.Check4};
    for (int c = 0; c < 4; ++c)
        *checks[c] = row.check[size_t(c)]->isChecked();
    return s;
}

// Builds a full record from loaded_ and the controls. Any list showing a kept value returns the
// record's value through selected().
SettingsValues SystemSettingsFrm::values() const {
    SettingsValues f = loaded_;
    for (int j = 0; j < FormSensors; ++j)
        f.sensors[size_t(j)] = sensorValues(j);
    for (int k = 0; k < 4; ++k)
        f.Text1[size_t(k)] = text1_[size_t(k)]->text();
    f.Text10 = text10_->text();
    f.Text13 = text13_->text();
    f.Text14 = text14_->text();
    for (int i = 0; i < 2; ++i) {
        f.Text15[size_t(i)] = text15_[size_t(i)]->text();
        f.Text16[size_t(i)] = text16_[size_t(i)]->text();
    }
    f.Combo3 = selected(combo3_, f.Combo3);
    for (int i = 0; i < 3; ++i)
        f.Combo4[size_t(i)] = selected(combo4_[size_t(i)], f.Combo4[size_t(i)]);
    for (int i = 0; i < 2; ++i)
        f.Combo5[size_t(i)] = selected(combo5_[size_t(i)], f.Combo5[size_t(i)]);
    std::array<std::array<int, SchedulePeriods>*, 4> schedule = {&f.Combo6, &f.Combo7, &f.Combo8, &f.Combo9};
    for (int n = 0; n < 4; ++n)
        for (int k = 0; k < SchedulePeriods; ++k)
            (*schedule[size_t(n)])[size_t(k)] =
                selected(schedule_[size_t(n)][size_t(k)], (*schedule[size_t(n)])[size_t(k)]);
    f.Combo10 = selected(combo10_, f.Combo10);
    for (int i = 0; i < 2; ++i)
        f.Check5[size_t(i)] = check5_[size_t(i)]->isChecked();
    f.Check6 = check6_->isChecked();
    f.Option1 = option1_->isChecked();
    f.Option2 = option2_->isChecked();
    f.Label66 = label66_->text();
    f.Label66Tag = label66_->tag;
    for (int v = 0; v < 3; ++v) {
        f.Label83[size_t(v)] = label83_[size_t(v)]->text();
        f.Label83Tag[size_t(v)] = label83_[size_t(v)]->tag;
    }
    return f;
}

void SystemSettingsFrm::showRowState(int j) {
    const SensorRow& row = rows_[size_t(j)];
    // The state is computed from the row's current controls, so a changed type is already
    // reflected.
    const SensorRowState state = SensorRowStateOf(sensorValues(j));
    row.caption->setEnabled(state.enabled);
    row.name->setEnabled(state.enabled);
    row.type->setEnabled(state.enabled);
    row.contact->setEnabled(state.enabled);
    for (QLineEdit* edit : row.text)
        edit->setEnabled(state.enabled);
    for (QPushButton* check : row.check)
        check->setEnabled(state.enabled);
    // Text2 and Text3, the limit fields, take turns with the contact list: exactly one of the two
    // is visible.
    row.text[0]->setVisible(state.limitsShown);
    row.text[1]->setVisible(state.limitsShown);
    row.contact->setVisible(!state.limitsShown);
    // These four settings come after the row-wide enable, so for Text5, Text6, Text8 and Text9
    // they decide the final state.
    row.text[3]->setEnabled(state.deviationEnabled);
    row.text[4]->setEnabled(state.deviationEnabled);
    row.text[6]->setEnabled(state.readingsEnabled);
    row.text[7]->setEnabled(state.readingsEnabled);
}

// No kept value is passed, so a date or time outside its list leaves that list blank. Both groups
// of lists are enabled together from ClockListsEnabled.
void SystemSettingsFrm::showClock(const SettingsValues& form) {
    for (int i = 0; i < 3; ++i)
        select(combo4_[size_t(i)], form.Combo4[size_t(i)]);
    for (int i = 0; i < 2; ++i)
        select(combo5_[size_t(i)], form.Combo5[size_t(i)]);
    for (QComboBox* combo : combo4_)
        combo->setEnabled(ClockListsEnabled(form));
    for (QComboBox* combo : combo5_)
        combo->setEnabled(ClockListsEnabled(form));
}

// Reads the whole form first, so the other fields stay as the operator left them, then applies the
// tick with the current time from clock_.
void SystemSettingsFrm::clockBoxChanged(bool ticked) {
    SettingsValues form = values();
    SetClockBox(form, ticked, clock_.now());
    showClock(form);
}

void SystemSettingsFrm::tabChanged(int tab) {
    // values() is read on every tab switch; when ClockFollowsTab agrees, the clock is refreshed as
    // if the box had just been ticked.
    if (ClockFollowsTab(values(), tab))
        clockBoxChanged(true);
}

void SystemSettingsFrm::askName(NameLabel& label, const QString& caption) {
    // A disabled label, such as the name of a voltage turned off in load(), ignores activation,
    // and so does an empty hook.
    if (!label.isEnabled() || !askName_)
        return;
    // An empty result leaves both the name and its tag unchanged.
    if (const std::optional<NameResult> result = askName_(caption))
        label.setName(result->name, result->tag);
}

void SystemSettingsFrm::accept() {
    // Any answer other than Yes leaves the dialog open with its edits intact.
    if (windows_.message(ui::Icon::Warning, ui::Buttons::YesNo, ConfirmChangeCaption,
                         ConfirmChangeQuestion) != ui::Answer::Yes)
        return;
    confirmed_ = true;
    // The dialog is hidden and not closed, so it keeps its controls and values() can still be
    // read.
    hide();
}

void SystemSettingsFrm::reject() {
    // confirmed_ is left unchanged.
    hide();
}

} // namespace editor
