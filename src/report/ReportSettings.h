#pragma once

#include <QString>

#include <optional>

namespace base {
class SettingsStore;
}

// What a site sets for its reports in the settings file the server and the web station share, so
// that the command line and the station's download make the same report:
//
//   [Report]
//   MktDeltaHOverR=10000     ΔH/R of the mean kinetic temperature in kelvin (ΔH / 8.314 J/mol·K)
namespace report {

inline constexpr const char* ReportSection = "Report";
inline constexpr const char* MktDeltaHOverRKey = "MktDeltaHOverR";

// ΔH/R as the text gives it, in kelvin: a number with a decimal point or comma within [1000,
// 100000] (ΔH from about 8 to 830 kJ/mol); nothing for another text.
std::optional<double> parseDeltaHOverR(const QString& text);

// ΔH/R of the settings: DefaultMktDeltaHOverR when the key is missing or empty. Nothing, with the
// reason in Greek in *error, for a value that cannot be used: a report must not be made with
// another ΔH/R than the site set.
std::optional<double> ReadMktDeltaHOverR(const base::SettingsStore& store, QString* error);

} // namespace report
