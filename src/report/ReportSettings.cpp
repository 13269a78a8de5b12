/*
 * Parses and reads the MKT ΔH/R setting, rejecting text that does not match the pattern or falls
 * outside the range.
 */
#include "report/ReportSettings.h"

#include "base/SettingsStore.h"
#include "report/Figures.h"

#include <QRegularExpression>

#include <cmath>

namespace report {

std::optional<double> parseDeltaHOverR(const QString& text) {
    // Digits with an optional point or comma followed by more digits: "10000" and "8314,5" pass,
    // while "1e4", "-5" and "10." do not.
    static const QRegularExpression number(QStringLiteral("^\\d+([.,]\\d+)?$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    const double value = QString(t).replace(u',', u'.').toDouble();
    // The range check follows the comma-to-point change: "500" parses but gives nothing.
    return value >= 1000 && value <= 100000 ? std::optional(value) : std::nullopt;
}

std::optional<double> ReadMktDeltaHOverR(const base::SettingsStore& store, QString* error) {
    const QString text =
        store.ReadSetting(QLatin1String(ReportSection), QLatin1String(MktDeltaHOverRKey)).trimmed();
    // A missing or blank value means the default, not an error.
    if (text.isEmpty())
        return DefaultMktDeltaHOverR;
    const std::optional<double> value = parseDeltaHOverR(text);
    if (!value && error)
        *error =
            QStringLiteral("Η ρύθμιση %1 της ενότητας [%2] στο %3 είναι \"%4\": γράψτε το ΔH/R της μέσης "
                           "κινητικής θερμοκρασίας σε kelvin, αριθμό από 1000 έως 100000 (π.χ. 10000).")
                .arg(QLatin1String(MktDeltaHOverRKey), QLatin1String(ReportSection), store.filePath(), text);
    return value;
}

} // namespace report
