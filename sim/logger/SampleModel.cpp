#include "sim/logger/SampleModel.h"

#include "codec/SettingsImageLayout.h"

#include <array>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

struct TypicalReading {
    double level, daily, weekly, noise;
};

// Per type code 0..22: the usual level, daily swing, weekly drift and noise, in the type's unit.
constexpr std::array<TypicalReading, registry::SensorTypeCount> Typical = {{
    {21.0, 1.5, 1.0, 0.1},     // 0 degrees C
    {50.0, 8.0, 4.0, 0.5},     // 1 %RH
    {4.0, 1.0, 0.8, 0.1},      // 2 temperature probe
    {0, 0, 0, 0},              // 3 contact
    {0, 0, 0, 0},              // 4 contact, second kind
    {2.5, 0.1, 0.05, 0.01},    // 5 bar
    {1013.0, 3.0, 5.0, 0.3},   // 6 mbar
    {35.0, 1.0, 0.5, 0.1},     // 7 psi
    {760.0, 2.0, 3.0, 0.2},    // 8 torr
    {50.0, 5.0, 2.0, 0.5},     // 9 Pa (differential)
    {70.0, 3.0, 2.0, 0.2},     // 10 degrees F
    {294.0, 1.5, 1.0, 0.1},    // 11 K
    {0.2, 0.1, 0.05, 0.01},    // 12 %CO
    {5.0, 0.2, 0.1, 0.02},     // 13 %CO2
    {20.9, 0.1, 0.05, 0.02},   // 14 %O2
    {78.0, 0.3, 0.2, 0.05},    // 15 %N2
    {50.0, 10.0, 5.0, 1.0},    // 16 %
    {300.0, 250.0, 50.0, 5.0}, // 17 lux
    {7.0, 0.2, 0.1, 0.02},     // 18 pH
    {400.0, 50.0, 30.0, 5.0},  // 19 ppm
    {100.0, 5.0, 3.0, 0.5},    // 20 kJ/mol
    {1200.0, 30.0, 20.0, 5.0}, // 21 r/m
    {20.0, 0.5, 0.3, 0.1},     // 22 r/s
}};

quint64 mix(quint64 x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

} // namespace

double Hash01(quint64 seed, qint64 n) {
    return double(mix(seed ^ mix(quint64(n))) >> 11) / double(1ULL << 53);
}

quint64 StableSeed(const QString& text, quint64 salt) {
    quint64 h = 0xCBF29CE484222325ULL ^ salt; // FNV-1a
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 0x100000001B3ULL;
    }
    return mix(h);
}

SampleProfile SampleProfile::ForType(quint8 type, double level, quint64 seed) {
    SampleProfile p;
    p.seed = seed;
    p.contact = registry::IsContactType(type);
    const TypicalReading& t = Typical[type < Typical.size() ? type : 0];
    p.level = std::isnan(level) ? t.level : level;
    p.dailySwing = t.daily;
    p.weeklySwing = t.weekly;
    p.noise = t.noise;
    return p;
}

double SampleProfile::valueAt(qint64 standardMinute) const {
    if (contact) {
        // Opened for ten minutes in about one hour out of twelve.
        const qint64 hour = standardMinute >= 0 ? standardMinute / 60 : (standardMinute - 59) / 60;
        return (Hash01(seed, hour) < 0.08 && standardMinute - hour * 60 < 10) ? 1.0 : 0.0;
    }
    constexpr double Tau = 2 * std::numbers::pi;
    const double phase = Hash01(seed, -1) * 1440;
    const double m = double(standardMinute);
    // The daily swing peaks in the afternoon.
    const double daily = std::sin(Tau * (m - 540 + phase * 0.1) / 1440.0);
    const double weekly = std::sin(Tau * (m + phase * 7) / 10080.0);
    const double noise = Hash01(seed, standardMinute) * 2 - 1;
    return level + dailySwing * daily + weeklySwing * weekly + this->noise * noise;
}

} // namespace sim
