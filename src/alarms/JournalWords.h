#pragma once

#include <QJsonObject>
#include <QString>

// An entry of the alarm journal in words, as the period report prints it and the pages show it.
namespace alarms {

struct JournalWords {
    QString what; // "Επιβεβαίωση", "Αναστολή έως 15/01/2026 10:00" …
    QString note; // the note of an acknowledgement, the reason of a shelving, who was notified
};

// details: the entry's AJ_Details (an "until" of a shelving in local wall-clock time,
// "YYYY-MM-DDTHH:MM:SS").
JournalWords DescribeJournal(const QString& event, const QJsonObject& details);

} // namespace alarms
