#pragma once

#include <QString>
#include <QtGlobal>

namespace sim {

// How the readings of one sensor move: a level with a daily swing, a slower weekly drift and a
// little noise, or, for a contact, a door that is opened now and then. Readings are a pure function
// of the standard-time minute, so a backlog of any length is produced without stepping through it.
struct SampleProfile {
    double level = 0;
    double dailySwing = 0;
    double weeklySwing = 0;
    double noise = 0;
    bool contact = false;
    quint64 seed = 0;

    // The typical profile of a sensor type (code 0..22) around a level (NaN: the type's usual one).
    static SampleProfile ForType(quint8 type, double level, quint64 seed);

    double valueAt(qint64 standardMinute) const;
};

// A number in [0, 1) that depends only on its inputs.
double Hash01(quint64 seed, qint64 n);
// A seed made from a text, the same in every run (unlike qHash, which is seeded per process).
quint64 StableSeed(const QString& text, quint64 salt = 0);

} // namespace sim
