#include "report/ReportPdf.h"

#include "audit/AuditTrail.h"
#include "base/Clock.h"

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

constexpr int Dpi = 300;
constexpr qreal PageWidthMm = 210, PageHeightMm = 297;
constexpr qreal SideMm = 15, TopMm = 14, BottomMm = 18;
constexpr qreal AxisMm = 15; // the plot's value labels, left of it
constexpr qreal PlotHeightMm = 55;
constexpr qreal CellPadMm = 0.8;

qreal mm(qreal millimetres) {
    return millimetres * Dpi / 25.4;
}

const QString Family = QStringLiteral("DejaVu Sans");

QFont font(qreal points, bool bold = false) {
    QFont f(Family);
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures: text copied out of the PDF (a hash, a note) must read as it was written.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QString timeText(qint64 t) {
    return base::fromWallSeconds(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString valueText(double v) {
    return QString::number(v, 'f', 1);
}

QString limitText(const LimitValue& v) {
    return v ? valueText(*v) : QStringLiteral("εκτός χρήσης");
}

QString durationText(qint64 seconds) {
    const qint64 days = seconds / 86400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(seconds % 86400 / 3600, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 ημ. %2").arg(days).arg(clock) : clock;
}

QString sensorTitle(const SensorReport& s) {
    return QStringLiteral("Αισθητήρας %1: %2")
        .arg(s.number)
        .arg(s.name.isEmpty() ? QStringLiteral("(χωρίς όνομα)") : s.name);
}

struct Column {
    QString title;
    qreal share; // of the table's width
};

struct PlotFrame;

// The pages, laid out the same way twice: once without a painter to count them, once to paint
// them with "Σελίδα N από M".
class Sheet {
public:
    Sheet(QPdfWriter& writer, QPainter* painter, const Report& report, int pages)
        : writer_(writer)
        , p_(painter)
        , report_(report)
        , pages_(pages) {
        startPage();
    }

    int pages() const { return page_; }
    void finish() { foot(); }

    void space(qreal millimetres) { y_ += mm(millimetres); }

    // Text across the width, wrapped; on a tinted band when a colour is given.
    void paragraph(const QString& text, const QFont& f, const QColor& band = {},
                   const QColor& ink = Qt::black) {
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

    void heading(const QString& text) {
        // A heading never stands alone at the foot of a page.
        need(mm(30));
        space(3);
        paragraph(text, font(12, true));
    }

    // A table whose rows flow onto further pages, its header (when its columns have titles)
    // repeated on each.
    void table(const std::vector<Column>& columns, const std::vector<QStringList>& rows) {
        QStringList titles;
        for (const Column& c : columns)
            titles.append(c.title);
        const bool header = !titles.join(QString()).isEmpty();
        const auto putHeader = [&] {
            if (header)
                row(columns, titles, bold_, true);
        };
        need((header ? rowHeight(columns, titles, bold_) : 0) +
             (rows.empty() ? 0 : rowHeight(columns, rows.front(), body_)));
        putHeader();
        for (const QStringList& cells : rows) {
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
    void axes(const PlotFrame& f);
    void limitLines(const PlotFrame& f, const LimitsTimeline& limits);
    void legend(qreal top);

    qreal left() const { return mm(SideMm); }
    qreal width() const { return mm(PageWidthMm - 2 * SideMm); }
    qreal bottom() const { return mm(PageHeightMm - BottomMm); }

    // Lays the text out in lines of the width; its height.
    static qreal lay(QTextLayout& layout, qreal w) {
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

    qreal rowHeight(const std::vector<Column>& columns, const QStringList& cells, const QFont& f) {
        qreal h = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
            QTextLayout layout(cells.value(qsizetype(c)), f, &writer_);
            h = std::max(h, lay(layout, columns[c].share * width() - 2 * mm(CellPadMm)));
        }
        return h + 2 * mm(CellPadMm);
    }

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

    void need(qreal h) {
        if (y_ + h > bottom() && y_ > top_)
            newPage();
    }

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

    void newPage() {
        foot();
        if (p_)
            writer_.newPage();
        ++page_;
        startPage();
    }

    void foot() {
        if (!p_)
            return;
        p_->setFont(small_);
        p_->setPen(Qt::black);
        p_->drawText(QRectF(left(), bottom() + mm(6), width(), mm(6)), Qt::AlignCenter,
                     QStringLiteral("Σελίδα %1 από %2").arg(page_).arg(pages_));
    }

    QPdfWriter& writer_;
    QPainter* p_;
    const Report& report_;
    int pages_;
    int page_ = 1;
    qreal y_ = 0;
    qreal top_ = 0;
    const QFont body_ = font(8);
    const QFont bold_ = font(8, true);
    const QFont small_ = font(7);
};

// The plot's frame in device pixels and the period and values it spans.
struct PlotFrame {
    QRectF at;
    qint64 from, to;
    double lo, hi;
    qreal x(qint64 t) const { return at.left() + at.width() * double(t - from) / double(to - from); }
    qreal y(double v) const { return at.bottom() - at.height() * (v - lo) / (hi - lo); }
};

// Values from lo to hi at steps of 1, 2 or 5 times a power of ten, five or so of them.
std::vector<double> valueTicks(double lo, double hi) {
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

// The values and the limits of the period, with a margin.
std::pair<double, double> valueRange(const SensorReport& s) {
    double lo = s.figures.minimum, hi = s.figures.maximum;
    for (const LimitSpan& span : s.limits) {
        for (const LimitValue& v : {span.limits.minimum, span.limits.maximum}) {
            if (v) {
                lo = std::min(lo, *v);
                hi = std::max(hi, *v);
            }
        }
    }
    const double pad = hi > lo ? (hi - lo) * 0.06 : 1.0;
    return {lo - pad, hi + pad};
}

const QColor UpperColour(200, 30, 30), LowerColour(30, 60, 200), ValueColour(20, 20, 20);

void Sheet::axes(const PlotFrame& f) {
    p_->setFont(small_);
    for (const double v : valueTicks(f.lo, f.hi)) {
        p_->setPen(QPen(QColor(215, 215, 215), mm(0.1)));
        p_->drawLine(QPointF(f.at.left(), f.y(v)), QPointF(f.at.right(), f.y(v)));
        p_->setPen(Qt::black);
        p_->drawText(QRectF(left(), f.y(v) - mm(2), mm(AxisMm) - mm(1.5), mm(4)),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', 1));
    }
    // The period's start, its quarters and its last second.
    for (int i = 0; i <= 4; ++i) {
        const qint64 t = i < 4 ? f.from + (f.to + 1 - f.from) * i / 4 : f.to;
        const Qt::Alignment align = i == 0 ? Qt::AlignLeft : i == 4 ? Qt::AlignRight : Qt::AlignHCenter;
        const qreal w = mm(40);
        const qreal x0 = i == 0 ? f.x(t) : i == 4 ? f.x(t) - w : f.x(t) - w / 2;
        p_->drawText(QRectF(x0, f.at.bottom() + mm(1), w, mm(4)), align | Qt::AlignTop,
                     base::fromWallSeconds(t).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    p_->setPen(QPen(Qt::black, mm(0.15)));
    p_->drawRect(f.at);
}

void Sheet::limitLines(const PlotFrame& f, const LimitsTimeline& limits) {
    for (size_t i = 0; i < limits.size(); ++i) {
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

void Sheet::legend(qreal top) {
    qreal x = left() + mm(AxisMm);
    for (const auto& [text, colour, style] :
         {std::tuple{QStringLiteral("τιμές"), ValueColour, Qt::SolidLine},
          std::tuple{QStringLiteral("μέγιστο όριο"), UpperColour, Qt::DashLine},
          std::tuple{QStringLiteral("ελάχιστο όριο"), LowerColour, Qt::DashLine}}) {
        p_->setPen(QPen(colour, mm(0.3), style));
        p_->drawLine(QPointF(x, top + mm(2)), QPointF(x + mm(8), top + mm(2)));
        p_->setPen(Qt::black);
        p_->drawText(QRectF(x + mm(10), top, mm(30), mm(4)), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += mm(40);
    }
}

// The values over the period, and the limits in force as dashed lines: upper red, lower blue.
void Sheet::plot(const SensorReport& s, qint64 from, qint64 to) {
    const qreal height = mm(PlotHeightMm), labels = mm(6), legendHeight = mm(6);
    need(height + labels + legendHeight);
    const auto [lo, hi] = valueRange(s);
    const PlotFrame f{QRectF(left() + mm(AxisMm), y_ + mm(1), PlotWidthPixels(), height), from, to, lo, hi};
    y_ += height + labels + legendHeight;
    if (!p_)
        return;
    axes(f);
    legend(f.at.bottom() + labels);
    p_->save();
    p_->setClipRect(f.at);
    limitLines(f, s.limits);
    QPolygonF line;
    line.reserve(qsizetype(s.plot.t.size()));
    for (size_t i = 0; i < s.plot.t.size(); ++i)
        line.append(QPointF(f.x(s.plot.t[i]), f.y(s.plot.v[i])));
    p_->setPen(QPen(ValueColour, mm(0.2)));
    if (line.size() == 1)
        p_->drawEllipse(line.front(), mm(0.4), mm(0.4));
    p_->drawPolyline(line);
    p_->restore();
}

void titlePage(Sheet& sheet, const Report& r) {
    sheet.paragraph(QStringLiteral("Αναφορά περιόδου"), font(18, true));
    sheet.space(2);
    const QString name = r.name.trimmed().isEmpty() ? QStringLiteral("Ανώνυμο σύστημα") : r.name.trimmed();
    sheet.table(
        {{QString(), 0.22}, {QString(), 0.78}},
        {{QStringLiteral("Σύστημα"), QStringLiteral("%1, %2").arg(r.serial, name)},
         {QStringLiteral("Μοντέλο"), r.model},
         {QStringLiteral("Περίοδος"), QStringLiteral("%1 έως %2").arg(timeText(r.from), timeText(r.to))},
         {QStringLiteral("Δημιουργήθηκε"), QStringLiteral("%1 από %2").arg(timeText(r.madeAt), r.madeBy)}});
    const bool sound = r.trail && r.verdict.intact();
    sheet.paragraph(QStringLiteral("Αρχείο ενεργειών: ") + VerdictLine(r), font(10, true),
                    sound ? QColor(215, 240, 215) : QColor(250, 210, 210),
                    sound ? QColor(20, 90, 20) : QColor(150, 0, 0));
}

void sensorSection(Sheet& sheet, const Report& r, const SensorReport& s) {
    // The heading, the limits, the figures and the plot on one page, where they fit on one.
    sheet.keep(40 + 6 * qreal(s.limits.size()) + PlotHeightMm + 12);
    sheet.heading(sensorTitle(s));
    std::vector<QStringList> limits;
    for (const LimitSpan& span : s.limits)
        limits.push_back(
            {timeText(span.from), limitText(span.limits.minimum), limitText(span.limits.maximum)});
    sheet.table({{QStringLiteral("Όρια σε ισχύ από"), 0.4},
                 {QStringLiteral("Ελάχιστο όριο"), 0.3},
                 {QStringLiteral("Μέγιστο όριο"), 0.3}},
                limits);
    const Figures& f = s.figures;
    if (f.records == 0) {
        sheet.paragraph(QStringLiteral("Καμία εγγραφή στην περίοδο."), font(9));
        return;
    }
    sheet.table({{QStringLiteral("Εγγραφές"), 0.14},
                 {QStringLiteral("Ελάχιστη τιμή"), 0.16},
                 {QStringLiteral("Μέγιστη τιμή"), 0.16},
                 {QStringLiteral("Μέση τιμή"), 0.16},
                 {QStringLiteral("Χρόνος εκτός ορίων"), 0.22},
                 {QStringLiteral("Εκτροπές"), 0.16}},
                {{QString::number(f.records), valueText(f.minimum), valueText(f.maximum),
                  QString::number(f.mean, 'f', 2), durationText(f.outsideSeconds),
                  QString::number(f.excursionCount)}});
    sheet.plot(s, r.from, r.to);
    if (f.excursions.empty())
        return;
    std::vector<QStringList> rows;
    for (const Excursion& e : f.excursions)
        rows.push_back({timeText(e.start),
                        e.goingOn ? timeText(e.end) + QStringLiteral(" (συνεχίζεται)") : timeText(e.end),
                        durationText(e.end - e.start),
                        e.side == Side::Above ? QStringLiteral("πάνω από το μέγιστο")
                                              : QStringLiteral("κάτω από το ελάχιστο"),
                        valueText(e.extreme)});
    sheet.table({{QStringLiteral("Αρχή εκτροπής"), 0.22},
                 {QStringLiteral("Τέλος"), 0.3},
                 {QStringLiteral("Διάρκεια"), 0.14},
                 {QStringLiteral("Όριο"), 0.2},
                 {QStringLiteral("Ακραία τιμή"), 0.14}},
                rows);
    if (f.excursionCount > qint64(f.excursions.size()))
        sheet.paragraph(QStringLiteral("Εμφανίζονται οι πρώτες %1 από τις %2 εκτροπές.")
                            .arg(f.excursions.size())
                            .arg(f.excursionCount),
                        font(8));
}

void eventSections(Sheet& sheet, const Report& r) {
    sheet.heading(QStringLiteral("Συμβάντα της περιόδου"));
    std::vector<QStringList> events;
    std::map<qint64, QString> byNumber;
    for (const EventRow& e : r.events) {
        events.push_back({QString::number(e.number), timeText(e.time), e.text});
        byNumber[e.number] = e.text;
    }
    sheet.table({{QStringLiteral("Α/Α"), 0.1},
                 {QStringLiteral("Ημερομηνία και ώρα"), 0.25},
                 {QStringLiteral("Συμβάν"), 0.65}},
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
        acks.push_back({timeText(a.time),
                        known == byNumber.end() ? QString::number(a.number)
                                                : QStringLiteral("%1: %2").arg(a.number).arg(known->second),
                        a.person, a.note});
    }
    sheet.table({{QStringLiteral("Ημερομηνία και ώρα"), 0.2},
                 {QStringLiteral("Συμβάν"), 0.32},
                 {QStringLiteral("Από"), 0.18},
                 {QStringLiteral("Σημείωση"), 0.3}},
                acks, QStringLiteral("Καμία επιβεβαίωση."));
}

void changeSection(Sheet& sheet, const Report& r) {
    sheet.heading(QStringLiteral("Αλλαγές ρυθμίσεων της περιόδου"));
    std::vector<QStringList> rows;
    for (const ChangeRow& c : r.changes) {
        QString what = c.field;
        if (c.action == audit::action::Register)
            what = QStringLiteral("Καταχώριση του συστήματος");
        else if (c.action == audit::action::Remove)
            what = QStringLiteral("Κατάργηση του συστήματος");
        rows.push_back({timeText(c.time), c.person, what, c.codeChanged ? QString() : c.before,
                        c.codeChanged ? QStringLiteral("(άλλαξε)") : c.after});
    }
    sheet.table({{QStringLiteral("Ημερομηνία και ώρα"), 0.2},
                 {QStringLiteral("Από"), 0.2},
                 {QStringLiteral("Πεδίο"), 0.26},
                 {QStringLiteral("Πριν"), 0.17},
                 {QStringLiteral("Μετά"), 0.17}},
                rows, QStringLiteral("Καμία αλλαγή."));
}

int layOut(QPdfWriter& writer, QPainter* painter, const Report& r, int pages) {
    Sheet sheet(writer, painter, r, pages);
    titlePage(sheet, r);
    for (const SensorReport& s : r.sensors)
        sensorSection(sheet, r, s);
    eventSections(sheet, r);
    changeSection(sheet, r);
    sheet.finish();
    return sheet.pages();
}

} // namespace

int PlotWidthPixels() {
    return qRound(mm(PageWidthMm - 2 * SideMm - AxisMm));
}

bool WritePdf(const Report& report, QIODevice& device, QString* error) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        *error = QStringLiteral("writing a PDF needs a QGuiApplication (its fonts)");
        return false;
    }
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(Dpi);
    writer.setCreator(QStringLiteral("VALCORIN Server"));
    writer.setTitle(QStringLiteral("Αναφορά περιόδου %1").arg(report.serial));
    const int pages = layOut(writer, nullptr, report, 0);
    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = device.errorString();
        return false;
    }
    layOut(writer, &painter, report, pages);
    if (!painter.end()) {
        *error = device.errorString();
        return false;
    }
    return true;
}

std::unique_ptr<QCoreApplication> ApplicationForPdf(int& argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace report
