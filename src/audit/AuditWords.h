#pragma once

#include "audit/AuditChain.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The trail in Greek. Entries keep their machine keys (actions, programs, details); what operators
// and inspectors read is made from them here, one table for the web station and the period report.
namespace audit {

// The trail's one name, on every page and paper.
inline const QString TrailName = QStringLiteral("Ίχνος ελέγχου");

// An action in words ("settings" → "Αλλαγή ρυθμίσεων"); one this version does not know as it stands.
QString ActionWords(const QString& action);
// A program in words, a collector's name kept ("service (north)" → "υπηρεσία (north)").
QString ProgramWords(const QString& program);

// A line of an entry's details: a value, or a change from one value to another.
struct DetailLine {
    QString name;
    QString value; // a value; empty for a change
    QString before, after;
    bool change = false;
    bool operator==(const DetailLine&) const = default;
};

// An entry in words: one line that says what happened, and its details as lines (a settings change
// field by field, a registration's settings field by field, every other detail by its name).
struct EntryWords {
    QString summary;
    QList<DetailLine> details;
};
EntryWords DescribeEntry(const QString& action, const QJsonObject& details);

// The verdict on the chain in words, one line: intact with its entries and its last entry's number
// and hash, or where it broke and how.
QString VerdictText(const Verdict& verdict);

// A time of the trail (UTC, "YYYY-MM-DDTHH:MM:SS.zzzZ") as operators read it: local, "DD/MM/YYYY
// HH:MM:SS"; a text that is not one as it stands.
QString TrailTimeWords(const QString& utc);

} // namespace audit
