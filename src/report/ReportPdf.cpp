/*
 * Turns a Report into an A4 PDF: a title page with the verdict, then one section per SensorReport
 * (limits, figures, plot, excursions), the events, current faults, acknowledgements, the alarm
 * journal and the trail's actions. Sheet is a top-to-bottom cursor in device pixels that breaks
 * pages itself, and the section functions feed it paragraphs, tables and plots in the fixed order
 * of layOut. WritePdf runs layOut twice over the same writer: first with no painter, which only
 * measures and counts pages, then with a painter that draws, giving each footer the first pass's
 * total. Both passes must break pages at the same points, so every measurement and every advance
 * of the cursor happens whether or not there is a painter.
 */
#include "report/ReportPdf.h"

#include "audit/AuditTrail.h"
#include "audit/AuditWords.h"
#include "base/Clock.h"
#include "db/RowTexts.h"
#include "db/SensorTypes.h"

#include <QGuiApplication>
#include <QIODevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace report {

namespace {

// The writer's resolution is set to this too, so every length here is mm() of millimetres in
// device pixels at 300 per inch.
constexpr int Dpi = 300;
constexpr qreal PageWidthMm = 210, PageHeightMm = 297;
constexpr qreal SideMm = 15, TopMm = 14, BottomMm = 18;
constexpr qreal AxisMm = 15; // the plot's value labels, left of it
constexpr qreal UnitMm = 4;  // the unit, over the value labels
constexpr qreal PlotHeightMm = 55;
constexpr qreal CellPadMm = 0.8;

// 25.4 mm is 300 pixels; the 15 mm side margin is about 177.2.
qreal mm(qreal millimetres) {
    return millimetres * Dpi / 25.4;
}

const QString Family = QStringLiteral("DejaVu Sans");
// The trail's sections of a database without it.
const QString NoTrail = QStringLiteral("Η βάση δεδομένων δεν έχει ίχνος ελέγχου.");

// Sizes are in points, so the writer's resolution scales them like the millimetre lengths.
QFont font(qreal points, bool bold = false) {
    QFont f(Family);
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures: text copied out of the PDF (a hash, a note) must read as it was written.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Dates and numbers as operators read them: 24-hour times, a decimal comma (db::decimalText).
QString timeText(qint64 t) {
    return base::fromWallSeconds(t).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString minuteText(qint64 t) {
    return base::fromWallSeconds(t).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// A value of the sensor with its unit, a contact's state in words.
QString valueText(double v, const SensorReport& s) {
    return db::valueText(v, s.type);
}

// An empty limit is one switched off, shown in words rather than as a value.
QString limitText(const LimitValue& v, const SensorReport& s) {
    return v ? valueText(*v, s) : QStringLiteral("εκτός χρήσης");
}

bool isContact(const SensorReport& s) {
    return s.type.kind == db::SensorKind::Contact;
}

// A contact's alarm as the settings editor lists it.
QString alarmText(ContactAlarm alarm) {
    // Open is the state 1 and Closed the state 0, the same values valueLabels puts on a contact's
    // axis; None, and any value outside the enum, fall through to "none".
    switch (alarm) {
    case ContactAlarm::Open:
        return db::contactStateText(1);
    case ContactAlarm::Closed:
        return db::contactStateText(0);
    case ContactAlarm::None:
        break;
    }
    return QStringLiteral("Καμία");
}

// 93784 s gives 1 day and 7384 s left, so "1 ημ. 02:03:04"; under a day only the clock part is
// shown.
QString durationText(qint64 seconds) {
    const qint64 days = seconds / 86400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(seconds % 86400 / 3600, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 ημ. %2").arg(days).arg(clock) : clock;
}

// "1. ΘΑΛΑΜΟΣ (°C)", "4. ΠΟΡΤΑ (επαφή)": the unit of every figure of the section.
QString sensorTitle(const SensorReport& s) {
    const QString label = db::sensorLabel(s.number, s.name);
    if (isContact(s))
        return label + QStringLiteral(" (επαφή)");
    return s.type.unit.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, s.type.unit);
}

// What the records of a section are, when the sensor's type changed in the period.
QString partText(const SensorReport& s) {
    const QString which = isContact(s)            ? QStringLiteral("ως επαφή")
                          : s.type.unit.isEmpty() ? QStringLiteral("χωρίς μονάδα")
                                                  : QStringLiteral("σε ") + s.type.unit;
    return QStringLiteral("Ο τύπος του αισθητήρα άλλαξε μέσα στην περίοδο: εδώ μόνο οι εγγραφές του %1.")
        .arg(which);
}

// Every table here is given shares that sum to 1; figuresTable scales its own to make them so.
struct Column {
    QString title;
    qreal share; // of the table's width
};

// Declared ahead because Sheet's private plot helpers take it, and it is defined after Sheet.
struct PlotFrame;

// The pages, laid out the same way twice: once without a painter to count them, once to paint
// them with "Σελίδα N από M".
class Sheet {
public:
    // pages is the total from the counting pass and is 0 in that pass, where no footer is drawn;
    // the first page is started at once so the cursor and top_ are set before any content.
    Sheet(QPdfWriter& writer, QPainter* painter, const Report& report, int pages)
        : writer_(writer)
        , p_(painter)
        , report_(report)
        , pages_(pages) {
        startPage();
    }

    // After finish, the last page's number, i.e. how many pages there are.
    int pages() const { return page_; }
    // Earlier pages get their footers in newPage; only the last needs this call.
    void finish() { foot(); }

    void space(qreal millimetres) { y_ += mm(millimetres); }

    // Text across the width, wrapped; on a tinted band when a colour is given.
    void paragraph(const QString& text, const QFont& f, const QColor& band = {},
                   const QColor& ink = Qt::black) {
        // The band's 2 mm padding is taken off the text's width and added to its height. The text
        // is laid out before need, at the full width, so its height does not depend on where the
        // page breaks; the cursor then moves past it plus a 1 mm gap.
        const qreal pad = band.isValid() ? mm(2) : 0;
        QTextLayout layout(text, f, &writer_);
        const qreal h = lay(layout, width() - 2 * pad) + 2 * pad;
        need(h);
        if (p_) {
            if (band.isValid())
                p_->fillRect(QRectF(left(), y_, width(), h), band);
            p_->setPen(ink);
            layout.draw(p_, QPointF(left() + pad, y_ + pad));
        }
        y_ += h + mm(1);
    }

    // Asking for 30 mm first moves a heading near the bottom onto the next page together with what
    // follows it.
    void heading(const QString& text) {
        // A heading never stands alone at the foot of a page.
        need(mm(30));
        space(3);
        paragraph(text, font(12, true));
    }

    // A table whose rows flow onto further pages, its header (when its columns have titles)
    // repeated on each.
    void table(const std::vector<Column>& columns, const std::vector<QStringList>& rows) {
        // A header row is drawn only when some column has a title; the title page's table has
        // none.
        QStringList titles;
        for (const Column& c : columns)
            titles.append(c.title);
        const bool header = !titles.join(QString()).isEmpty();
        const auto putHeader = [&] {
            if (header)
                row(columns, titles, bold_, true);
        };
        // Room for the header and the first row is asked together, so a header never ends a page
        // with no row under it.
        need((header ? rowHeight(columns, titles, bold_) : 0) +
             (rows.empty() ? 0 : rowHeight(columns, rows.front(), body_)));
        putHeader();
        for (const QStringList& cells : rows) {
            // A row that would cross the bottom goes to a new page, which gets the header again.
            if (y_ + rowHeight(columns, cells, body_) > bottom()) {
                newPage();
                putHeader();
            }
            row(columns, cells, body_, false);
        }
        y_ += mm(2);
    }

    // The table, or the text that says there is nothing to list.
    void table(const std::vector<Column>& columns, const std::vector<QStringList>& rows,
               const QString& none) {
        if (rows.empty())
            paragraph(none, font(9));
        else
            table(columns, rows);
    }

    void plot(const SensorReport& s, qint64 from, qint64 to);
    // Keeps what follows, of about this height, on one page.
    void keep(qreal millimetres) { need(std::min(mm(millimetres), bottom() - top_)); }

private:
    void axes(const SensorReport& s, const PlotFrame& f);
    void limitLines(const PlotFrame& f, const LimitsTimeline& limits);
    void legend(const SensorReport& s, qreal top);

    qreal left() const { return mm(SideMm); }
    qreal width() const { return mm(PageWidthMm - 2 * SideMm); }
    qreal bottom() const { return mm(PageHeightMm - BottomMm); }

    // Lays the text out in lines of the width; its height.
    static qreal lay(QTextLayout& layout, qreal w) {
        // Breaking anywhere when a word is longer than the width keeps a long unbroken string,
        // such as a hash, inside its cell. Each line goes under the one before, and the sum of
        // their heights is returned; a layout has to be laid out before it is drawn, which is why
        // row lays each cell out again.
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal h = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(w);
            line.setPosition(QPointF(0, h));
            h += line.height();
        }
        layout.endLayout();
        return h;
    }

    // The tallest cell's text plus the padding above and below; QStringList::value gives an empty
    // string past the end, so a row with fewer cells than columns leaves the rest blank, and cells
    // beyond the columns are ignored.
    qreal rowHeight(const std::vector<Column>& columns, const QStringList& cells, const QFont& f) {
        qreal h = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
            QTextLayout layout(cells.value(qsizetype(c)), f, &writer_);
            h = std::max(h, lay(layout, columns[c].share * width() - 2 * mm(CellPadMm)));
        }
        return h + 2 * mm(CellPadMm);
    }

    // In the counting pass only the cursor moves; with a painter a header row is shaded grey,
    // every row gets a hairline under it, and the cells are drawn left to right, each starting
    // share × width after the one before.
    void row(const std::vector<Column>& columns, const QStringList& cells, const QFont& f, bool header) {
        const qreal h = rowHeight(columns, cells, f);
        if (p_) {
            if (header)
                p_->fillRect(QRectF(left(), y_, width(), h), QColor(228, 228, 228));
            p_->setPen(QPen(QColor(170, 170, 170), mm(0.15)));
            p_->drawLine(QPointF(left(), y_ + h), QPointF(left() + width(), y_ + h));
            p_->setPen(Qt::black);
            qreal x = left();
            for (size_t c = 0; c < columns.size(); ++c) {
                const qreal w = columns[c].share * width();
                QTextLayout layout(cells.value(qsizetype(c)), f, &writer_);
                lay(layout, w - 2 * mm(CellPadMm));
                layout.draw(p_, QPointF(x + mm(CellPadMm), y_ + mm(CellPadMm)));
                x += w;
            }
        }
        y_ += h;
    }

    // The y_ > top_ test keeps a block taller than a whole page from opening page after page: on a
    // fresh page it is placed where it is.
    void need(qreal h) {
        if (y_ + h > bottom() && y_ > top_)
            newPage();
    }

    // Pages after the first carry a grey line naming the report and its period, and top_ is set
    // below it, so need treats that point as the page's empty start.
    void startPage() {
        y_ = mm(TopMm);
        if (page_ > 1) {
            // Which report a loose page belongs to.
            QTextLayout layout(QStringLiteral("Αναφορά περιόδου %1, %2 έως %3")
                                   .arg(report_.serial, timeText(report_.from), timeText(report_.to)),
                               small_, &writer_);
            const qreal h = lay(layout, width());
            if (p_) {
                p_->setPen(Qt::darkGray);
                layout.draw(p_, QPointF(left(), y_));
            }
            y_ += h + mm(3);
        }
        top_ = y_;
    }

    // The footer is drawn before page_ grows so it shows the page it is on; the writer gets a new
    // page only in the painting pass, while the count grows in both.
    void newPage() {
        foot();
        if (p_)
            writer_.newPage();
        ++page_;
        startPage();
    }

    // The footer's 6 mm band starts 6 mm below bottom(), 285 to 291 mm down the 297 mm page.
    void foot() {
        if (!p_)
            return;
        p_->setFont(small_);
        p_->setPen(Qt::black);
        p_->drawText(QRectF(left(), bottom() + mm(6), width(), mm(6)), Qt::AlignCenter,
                     QStringLiteral("Σελίδα %1 από %2").arg(page_).arg(pages_));
    }

    QPdfWriter& writer_;
    // Null in the counting pass; every drawing call is guarded by it.
    QPainter* p_;
    const Report& report_;
    int pages_;
    // 1-based number of the page being laid out.
    int page_ = 1;
    // The cursor: device pixels from the paper's top edge, as the writer has no margins.
    qreal y_ = 0;
    // Where the current page's content starts, after the repeated report line on later pages.
    qreal top_ = 0;
    const QFont body_ = font(8);
    const QFont bold_ = font(8, true);
    const QFont small_ = font(7);
};

// The plot's frame in device pixels and the period and values it spans.
struct PlotFrame {
    // The frame's rectangle in device pixels.
    QRectF at;
    qint64 from, to;
    double lo, hi;
    // from lands on the frame's left edge and to on its right: with from 0 and to 100, t = 25 is a
    // quarter of the way across.
    qreal x(qint64 t) const { return at.left() + at.width() * double(t - from) / double(to - from); }
    // lo lands on the bottom edge and hi on the top; valueRange always leaves hi above lo.
    qreal y(double v) const { return at.bottom() - at.height() * (v - lo) / (hi - lo); }
};

// Values from lo to hi at steps of 1, 2 or 5 times a power of ten, five or so of them.
std::vector<double> valueTicks(double lo, double hi) {
    // With lo 2 and hi 8, raw is 1.2 and the magnitude 1, the first multiple not below 1.2 is 2,
    // and the ticks are 2, 4, 6, 8; when raw exceeds five times the magnitude, e.g. 6, the step
    // becomes 10.
    const double raw = (hi - lo) / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * magnitude;
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    }
    std::vector<double> ticks;
    for (double v = std::ceil(lo / step) * step; v <= hi; v += step)
        ticks.push_back(std::abs(v) < step / 1e6 ? 0.0 : v);
    return ticks;
}

// The values and the limits of the period, with a margin; a contact's two states.
std::pair<double, double> valueRange(const SensorReport& s) {
    // Fixed for a contact so its states 0 and 1 sit inside the frame with a margin.
    if (isContact(s))
        return {-0.25, 1.25};
    // The range takes in every limit in force as well as the values, so the dashed lines stay
    // inside the frame.
    double lo = s.figures.minimum, hi = s.figures.maximum;
    for (const LimitSpan& span : s.limits) {
        for (const LimitValue& v : {span.limits.minimum, span.limits.maximum}) {
            if (v) {
                lo = std::min(lo, *v);
                hi = std::max(hi, *v);
            }
        }
    }
    // 6 % of the span on each side: with values 2 to 8 and a maximum limit of 10, the range is
    // 1.52 to 10.48; a span of zero gets one unit each way.
    const double pad = hi > lo ? (hi - lo) * 0.06 : 1.0;
    return {lo - pad, hi + pad};
}

// The value axis: its ticks and their labels, a contact's states in words.
std::vector<std::pair<double, QString>> valueLabels(const SensorReport& s, const PlotFrame& f) {
    if (isContact(s))
        return {{0.0, db::contactStateText(0)}, {1.0, db::contactStateText(1)}};
    std::vector<std::pair<double, QString>> labels;
    for (const double v : valueTicks(f.lo, f.hi))
        labels.emplace_back(v, db::decimalText(v));
    return labels;
}

const QColor UpperColour(200, 30, 30), LowerColour(30, 60, 200), ValueColour(20, 20, 20);

void Sheet::axes(const SensorReport& s, const PlotFrame& f) {
    p_->setFont(small_);
    // A box the width of the value-label column less 1.5 mm; moved up 2 mm, its 4 mm height
    // centres each label on its tick line.
    const QRectF labels(left(), 0, mm(AxisMm) - mm(1.5), mm(4));
    for (const auto& [v, text] : valueLabels(s, f)) {
        p_->setPen(QPen(QColor(215, 215, 215), mm(0.1)));
        p_->drawLine(QPointF(f.at.left(), f.y(v)), QPointF(f.at.right(), f.y(v)));
        p_->setPen(Qt::black);
        p_->drawText(labels.translated(0, f.y(v) - mm(2)), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // The unit over the values.
    if (!isContact(s) && !s.type.unit.isEmpty())
        p_->drawText(labels.translated(0, f.at.top() - mm(UnitMm)), Qt::AlignRight | Qt::AlignVCenter,
                     s.type.unit);
    // The period's start, its quarters and its last second.
    for (int i = 0; i <= 4; ++i) {
        // The quarters divide the inclusive span: a day from 0 to 86399 gives labels at 0, 21600,
        // 43200 and 64800, and the last at 86399 itself.
        const qint64 t = i < 4 ? f.from + (f.to + 1 - f.from) * i / 4 : f.to;
        const Qt::Alignment align = i == 0 ? Qt::AlignLeft : i == 4 ? Qt::AlignRight : Qt::AlignHCenter;
        const qreal w = mm(40);
        // The 40 mm label boxes are anchored left at the start, right at the end and centred
        // between, so the edge labels stay within the frame's width.
        const qreal x0 = i == 0 ? f.x(t) : i == 4 ? f.x(t) - w : f.x(t) - w / 2;
        p_->drawText(QRectF(x0, f.at.bottom() + mm(1), w, mm(4)), align | Qt::AlignTop, minuteText(t));
    }
    p_->setPen(QPen(Qt::black, mm(0.15)));
    // The frame is drawn after the grid lines so it lies on top of them.
    p_->drawRect(f.at);
}

void Sheet::limitLines(const PlotFrame& f, const LimitsTimeline& limits) {
    for (size_t i = 0; i < limits.size(); ++i) {
        // Each span runs to the next span's start and the last one to the period's end; the clip
        // set in plot trims any part outside the frame.
        const qint64 end = i + 1 < limits.size() ? limits[i + 1].from : f.to;
        const LimitSpan& span = limits[i];
        for (const auto& [limit, colour] :
             {std::pair{span.limits.maximum, UpperColour}, std::pair{span.limits.minimum, LowerColour}}) {
            if (!limit)
                continue;
            p_->setPen(QPen(colour, mm(0.3), Qt::DashLine));
            p_->drawLine(QPointF(f.x(span.from), f.y(*limit)), QPointF(f.x(end), f.y(*limit)));
        }
    }
}

void Sheet::legend(const SensorReport& s, qreal top) {
    using Entry = std::tuple<QString, QColor, Qt::PenStyle>;
    // A contact lists only its states, as plot draws no limit lines for it.
    const std::vector<Entry> entries =
        isContact(s)
            ? std::vector<Entry>{{QStringLiteral("κατάσταση της επαφής"), ValueColour, Qt::SolidLine}}
            : std::vector<Entry>{{QStringLiteral("τιμές"), ValueColour, Qt::SolidLine},
                                 {QStringLiteral("μέγιστο όριο"), UpperColour, Qt::DashLine},
                                 {QStringLiteral("ελάχιστο όριο"), LowerColour, Qt::DashLine}};
    qreal x = left() + mm(AxisMm);
    for (const auto& [text, colour, style] : entries) {
        p_->setPen(QPen(colour, mm(0.3), style));
        p_->drawLine(QPointF(x, top + mm(2)), QPointF(x + mm(8), top + mm(2)));
        p_->setPen(Qt::black);
        p_->drawText(QRectF(x + mm(10), top, mm(40), mm(4)), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += mm(40);
    }
}

// The values over the period, and the limits in force as dashed lines: upper red, lower blue. A
// contact's states as steps: each holds until the next record.
void Sheet::plot(const SensorReport& s, qint64 from, qint64 to) {
    // The unit row, the frame, the 6 mm of time labels and the 6 mm legend are kept together on
    // one page.
    const qreal height = mm(PlotHeightMm), unit = mm(UnitMm), labels = mm(6), legendHeight = mm(6);
    need(unit + height + labels + legendHeight);
    const auto [lo, hi] = valueRange(s);
    const PlotFrame f{QRectF(left() + mm(AxisMm), y_ + unit, PlotWidthPixels(), height), from, to, lo, hi};
    // The cursor moves before the painter check so both passes advance the same way.
    y_ += unit + height + labels + legendHeight;
    if (!p_)
        return;
    axes(s, f);
    legend(s, f.at.bottom() + labels);
    p_->save();
    // Clipped to the frame, with save and restore so the clip does not reach later drawing.
    p_->setClipRect(f.at);
    if (!isContact(s))
        limitLines(f, s.limits);
    QPolygonF line;
    // A contact adds a corner point before each point after the first, so it needs about twice the
    // room.
    line.reserve(qsizetype(s.plot.t.size()) * (isContact(s) ? 2 : 1));
    for (size_t i = 0; i < s.plot.t.size(); ++i) {
        const QPointF point(f.x(s.plot.t[i]), f.y(s.plot.v[i]));
        // The corner repeats the previous value at the new time: (t1, 0) then (t2, 1) becomes (x1,
        // y0), (x2, y0), (x2, y1), a step that holds 0 until t2.
        if (isContact(s) && !line.isEmpty())
            line.append(QPointF(point.x(), line.back().y()));
        line.append(point);
    }
    p_->setPen(QPen(ValueColour, mm(0.2)));
    // A lone record also gets a small dot so it can be seen.
    if (line.size() == 1)
        p_->drawEllipse(line.front(), mm(0.4), mm(0.4));
    p_->drawPolyline(line);
    p_->restore();
}

// The gas constant, J/(mol·K): ΔH of a ΔH/R.
constexpr double GasConstant = 8.314462618;

void titlePage(Sheet& sheet, const Report& r) {
    sheet.paragraph(QStringLiteral("Αναφορά περιόδου"), font(18, true));
    sheet.space(2);
    // A blank or whitespace-only name is shown as an unnamed system.
    const QString name = r.name.trimmed().isEmpty() ? QStringLiteral("Ανώνυμο σύστημα") : r.name.trimmed();
    std::vector<QStringList> rows{
        {QStringLiteral("Σύστημα"), QStringLiteral("%1, %2").arg(r.serial, name)},
        {QStringLiteral("Μοντέλο"), r.model},
        {QStringLiteral("Περίοδος"), QStringLiteral("%1 έως %2").arg(timeText(r.from), timeText(r.to))},
        {QStringLiteral("Δημιουργήθηκε"), QStringLiteral("%1 από %2").arg(timeText(r.madeAt), r.madeBy)}};
    // The ΔH/R row appears only when some section is a temperature, as only those have a mean
    // kinetic temperature; ΔH in kJ/mol is ΔH/R × R / 1000, so 10000 K gives about 83.14.
    if (std::any_of(r.sensors.begin(), r.sensors.end(),
                    [](const SensorReport& s) { return s.type.kind == db::SensorKind::Temperature; }))
        rows.push_back({QStringLiteral("Μέση κινητική θερμοκρασία"),
                        QStringLiteral("με ΔH/R = %1 K (ΔH = %2 kJ/mol)")
                            .arg(db::decimalText(r.mktDeltaHOverR),
                                 db::decimalText(r.mktDeltaHOverR * GasConstant / 1000))});
    // Empty titles, so the table has no header row.
    sheet.table({{QString(), 0.22}, {QString(), 0.78}}, rows);
    // Green only when the database has a trail and its verdict is intact; a database without the
    // trail is shown in red.
    const bool sound = r.trail && r.verdict.intact();
    sheet.paragraph(VerdictLine(r), font(10, true), sound ? QColor(215, 240, 215) : QColor(250, 210, 210),
                    sound ? QColor(20, 90, 20) : QColor(150, 0, 0));
}

void limitsTable(Sheet& sheet, const SensorReport& s) {
    std::vector<QStringList> rows;
    // One row per span of limits in force; a contact's row shows the alarm contactAlarmOf derives
    // from its limits.
    for (const LimitSpan& span : s.limits) {
        if (isContact(s))
            rows.push_back({timeText(span.from), alarmText(contactAlarmOf(span.limits))});
        else
            rows.push_back(
                {timeText(span.from), limitText(span.limits.minimum, s), limitText(span.limits.maximum, s)});
    }
    if (isContact(s))
        sheet.table({{QStringLiteral("Σε ισχύ από"), 0.4}, {QStringLiteral("Συναγερμός επαφής"), 0.6}}, rows);
    else
        sheet.table({{QStringLiteral("Όρια σε ισχύ από"), 0.4},
                     {QStringLiteral("Ελάχιστο όριο"), 0.3},
                     {QStringLiteral("Μέγιστο όριο"), 0.3}},
                    rows);
}

// The figures: a contact's openings and time open; a measure's values with their unit, a
// temperature's mean kinetic temperature beside its mean.
void figuresTable(Sheet& sheet, const SensorReport& s) {
    const Figures& f = s.figures;
    const QString records = QString::number(f.records), outside = durationText(f.outsideSeconds),
                  excursions = QString::number(f.excursionCount);
    if (isContact(s)) {
        sheet.table({{QStringLiteral("Εγγραφές"), 0.12},
                     {QStringLiteral("Ανοίγματα"), 0.14},
                     {QStringLiteral("Χρόνος ανοιχτή"), 0.2},
                     {QStringLiteral("Μεγαλύτερο άνοιγμα"), 0.2},
                     {QStringLiteral("Χρόνος σε συναγερμό"), 0.2},
                     {QStringLiteral("Εκτροπές"), 0.14}},
                    {{records, QString::number(f.openings), durationText(f.openSeconds),
                      durationText(f.longestOpenSeconds), outside, excursions}});
        return;
    }
    std::vector<Column> columns{{QStringLiteral("Εγγραφές"), 0.1},
                                {QStringLiteral("Ελάχιστη τιμή"), 0.13},
                                {QStringLiteral("Μέγιστη τιμή"), 0.13},
                                {QStringLiteral("Μέση τιμή"), 0.13}};
    QStringList cells{records, valueText(f.minimum, s), valueText(f.maximum, s), valueText(f.mean, s)};
    // Only a temperature gets the mean kinetic temperature column; a dash when it has none.
    if (s.type.kind == db::SensorKind::Temperature) {
        columns.push_back({QStringLiteral("Μέση κινητική θερμοκρασία"), 0.17});
        cells << (f.meanKinetic ? valueText(*f.meanKinetic, s) : QStringLiteral("—"));
    }
    columns.push_back({QStringLiteral("Χρόνος εκτός ορίων"), 0.2});
    columns.push_back({QStringLiteral("Εκτροπές"), 0.14});
    cells << outside << excursions;
    // Without the mean kinetic temperature the others share its width.
    qreal total = 0;
    for (const Column& c : columns)
        total += c.share;
    // Without that column the shares sum to 0.83, so 0.1 becomes about 0.12 and the row still
    // fills the width.
    for (Column& c : columns)
        c.share /= total;
    sheet.table(columns, {cells});
}

void excursionsTable(Sheet& sheet, const SensorReport& s) {
    const Figures& f = s.figures;
    std::vector<QStringList> rows;
    for (const Excursion& e : f.excursions) {
        // An excursion still going on at the period's end is marked as such; its duration runs to
        // that end.
        QStringList row{timeText(e.start),
                        e.goingOn ? timeText(e.end) + QStringLiteral(" (συνεχίζεται)") : timeText(e.end),
                        durationText(e.end - e.start)};
        if (isContact(s))
            row << valueText(e.extreme, s);
        else
            row << (e.side == Side::Above ? QStringLiteral("πάνω από το μέγιστο")
                                          : QStringLiteral("κάτω από το ελάχιστο"))
                << valueText(e.extreme, s);
        rows.push_back(row);
    }
    if (isContact(s))
        sheet.table({{QStringLiteral("Αρχή εκτροπής"), 0.25},
                     {QStringLiteral("Τέλος"), 0.33},
                     {QStringLiteral("Διάρκεια"), 0.17},
                     {QStringLiteral("Κατάσταση"), 0.25}},
                    rows);
    else
        sheet.table({{QStringLiteral("Αρχή εκτροπής"), 0.21},
                     {QStringLiteral("Τέλος"), 0.29},
                     {QStringLiteral("Διάρκεια"), 0.14},
                     {QStringLiteral("Όριο"), 0.2},
                     {QStringLiteral("Ακραία τιμή"), 0.16}},
                    rows);
    // The list can be shorter than the count, as the figures count every excursion while only the
    // listed ones are kept.
    if (f.excursionCount > qint64(f.excursions.size()))
        sheet.paragraph(QStringLiteral("Εμφανίζονται οι πρώτες %1 από τις %2 εκτροπές.")
                            .arg(f.excursions.size())
                            .arg(f.excursionCount),
                        font(8));
}

// The estimate is 44 mm plus 6 mm per span of limits plus the plot and 12 mm: two spans ask for
// 123 mm, capped at one page's usable height by keep.
void sensorSection(Sheet& sheet, const Report& r, const SensorReport& s) {
    // The heading, the limits, the figures and the plot on one page, where they fit on one.
    sheet.keep(44 + 6 * qreal(s.limits.size()) + PlotHeightMm + 12);
    sheet.heading(sensorTitle(s));
    if (s.mixed)
        sheet.paragraph(partText(s), font(9));
    limitsTable(sheet, s);
    // Without records there are no figures, plot or excursions to show, only the limits and this
    // line.
    if (s.figures.records == 0) {
        sheet.paragraph(QStringLiteral("Καμία εγγραφή στην περίοδο."), font(9));
        return;
    }
    figuresTable(sheet, s);
    sheet.plot(s, r.from, r.to);
    if (!s.figures.excursions.empty())
        excursionsTable(sheet, s);
}

// An event's happening, with the code it carries when its meaning is not known.
QString eventText(const db::EventWords& w) {
    return w.info.isEmpty() ? w.what : QStringLiteral("%1 (%2)").arg(w.what, w.info);
}

void eventSections(Sheet& sheet, const Report& r) {
    sheet.heading(QStringLiteral("Συμβάντα της περιόδου"));
    std::vector<QStringList> events;
    // Each event's text by number, for the acknowledgements; a repeated number keeps the later
    // event's text.
    std::map<qint64, QString> byNumber;
    for (const EventRow& e : r.events) {
        events.push_back(
            {QString::number(e.number), timeText(e.time), e.words.source, eventText(e.words), e.words.value});
        byNumber[e.number] = e.words.text;
    }
    sheet.table({{QStringLiteral("Α/Α"), 0.08},
                 {QStringLiteral("Ημερομηνία και ώρα"), 0.2},
                 {QStringLiteral("Προέλευση"), 0.24},
                 {QStringLiteral("Συμβάν"), 0.32},
                 {QStringLiteral("Τιμή"), 0.16}},
                events, QStringLiteral("Κανένα συμβάν στην περίοδο."));

    sheet.heading(QStringLiteral("Τρέχουσες βλάβες"));
    if (r.faults.isEmpty())
        sheet.paragraph(QStringLiteral("Καμία βλάβη δεν αναφέρεται τώρα."), font(9));
    for (const QString& fault : r.faults)
        sheet.paragraph(QStringLiteral("• ") + fault, font(9));

    sheet.heading(QStringLiteral("Επιβεβαιώσεις συμβάντων"));
    std::vector<QStringList> acks;
    for (const AckRow& a : r.acks) {
        const auto known = byNumber.find(a.number);
        // An acknowledgement of an event outside the period's log is shown by its number alone.
        acks.push_back({timeText(a.time),
                        known == byNumber.end() ? QString::number(a.number)
                                                : QStringLiteral("%1: %2").arg(a.number).arg(known->second),
                        a.person, a.note});
    }
    sheet.table({{QStringLiteral("Ημερομηνία και ώρα"), 0.18},
                 {QStringLiteral("Συμβάν"), 0.36},
                 {QStringLiteral("Από"), 0.18},
                 {QStringLiteral("Σημείωση"), 0.28}},
                acks, r.trail ? QStringLiteral("Καμία επιβεβαίωση.") : NoTrail);
}

// The journal of the system's alarms in the period, as the web station keeps it.
void alarmSection(Sheet& sheet, const Report& r) {
    sheet.heading(QStringLiteral("Συναγερμοί: ημερολόγιο της περιόδου"));
    std::vector<QStringList> rows;
    for (const AlarmJournalRow& a : r.alarmJournal)
        rows.push_back({timeText(a.time), a.alarm, a.event, a.person, a.note});
    sheet.table({{QStringLiteral("Ημερομηνία και ώρα"), 0.18},
                 {QStringLiteral("Συναγερμός"), 0.32},
                 {QStringLiteral("Γεγονός"), 0.18},
                 {QStringLiteral("Από"), 0.12},
                 {QStringLiteral("Σημείωση"), 0.2}},
                rows,
                r.alarmTables ? QStringLiteral("Κανένα γεγονός συναγερμού στην περίοδο.")
                              : QStringLiteral("Η βάση δεδομένων δεν έχει πίνακες συναγερμών."));
}

// The trail's entries about the system: what was done, then the values it changed, one a row.
void trailSection(Sheet& sheet, const Report& r) {
    sheet.heading(audit::TrailName + QStringLiteral(": ενέργειες για το σύστημα στην περίοδο"));
    std::vector<QStringList> rows;
    for (const TrailRow& a : r.actions) {
        // The first change of an entry carries its time, person and summary; its further changes
        // leave those three cells blank. An entry with two changes takes two rows, and one without
        // changes a single row whose last three cells are blank.
        QStringList first{timeText(a.time), a.person, a.summary};
        if (a.changes.isEmpty())
            rows.push_back(first);
        for (qsizetype i = 0; i < a.changes.size(); ++i) {
            const audit::DetailLine& c = a.changes[i];
            rows.push_back((i == 0 ? first : QStringList{QString(), QString(), QString()})
                           << c.name << c.before << c.after);
        }
    }
    sheet.table({{QStringLiteral("Ημερομηνία και ώρα"), 0.18},
                 {QStringLiteral("Από"), 0.15},
                 {QStringLiteral("Ενέργεια"), 0.23},
                 {QStringLiteral("Πεδίο"), 0.22},
                 {QStringLiteral("Πριν"), 0.11},
                 {QStringLiteral("Μετά"), 0.11}},
                rows, r.trail ? QStringLiteral("Καμία ενέργεια για το σύστημα στην περίοδο.") : NoTrail);
}

// Called once to count the pages and once to paint them; anything that changed between the calls
// would change where the pages break.
int layOut(QPdfWriter& writer, QPainter* painter, const Report& r, int pages) {
    Sheet sheet(writer, painter, r, pages);
    titlePage(sheet, r);
    for (const SensorReport& s : r.sensors)
        sensorSection(sheet, r, s);
    eventSections(sheet, r);
    alarmSection(sheet, r);
    trailSection(sheet, r);
    sheet.finish();
    return sheet.pages();
}

} // namespace

int PlotWidthPixels() {
    // 210 − 30 − 15 = 165 mm, at 300 per inch about 1948.8, rounded to 1949 pixels: the frame runs
    // from the value labels to the right margin.
    return qRound(mm(PageWidthMm - 2 * SideMm - AxisMm));
}

bool WritePdf(const Report& report, QIODevice& device, QString* error) {
    // Text layout needs a QGuiApplication's fonts; error must not be null, as it is written
    // without a check.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        *error = QStringLiteral("writing a PDF needs a QGuiApplication (its fonts)");
        return false;
    }
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // No margins, so the layout's coordinates are from the paper's edges; the resolution must be
    // set before either pass so mm() matches the device.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(Dpi);
    writer.setCreator(QStringLiteral("VALCORIN Server"));
    writer.setTitle(QStringLiteral("Αναφορά περιόδου %1").arg(report.serial));
    // The counting pass: no painter, so nothing is drawn and only the page total comes back.
    const int pages = layOut(writer, nullptr, report, 0);
    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = device.errorString();
        return false;
    }
    layOut(writer, &painter, report, pages);
    // Ending the painter finishes the file; a failure there is reported with the device's error.
    if (!painter.end()) {
        *error = device.errorString();
        return false;
    }
    return true;
}

std::unique_ptr<QCoreApplication> ApplicationForPdf(int& argc, char** argv) {
    // The offscreen platform is chosen before the QGuiApplication is built, so fonts are available
    // without a display; the returned object has to outlive WritePdf's calls.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace report
