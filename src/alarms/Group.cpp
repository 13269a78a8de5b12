/*
 * Decides when a recipient's pending notices become a message and which ones go in it. GroupDue
 * takes the due time from the oldest unsent notice and the last message, and Group returns every
 * unsent notice once that time has passed.
 */
#include "alarms/Group.h"

#include <algorithm>
#include <iterator>

namespace alarms {

namespace {

// A notice counts as unsent while it is neither skipped nor tied to a message.
bool unsent(const Notice& n) {
    return !n.skipped && !n.message;
}

} // namespace

QDateTime GroupDue(const QList<Notice>& notices, const QDateTime& lastMessage, const GroupTimes& times) {
    QDateTime first;
    for (const Notice& n : notices) {
        if (unsent(n) && (!first.isValid() || n.created < first))
            first = n.created;
    }
    if (!first.isValid())
        return {};
    const QDateTime due = first.addMSecs(qint64(times.wait.count()));
    if (!lastMessage.isValid())
        return due;
    // Example: oldest unsent notice at 10:00:00, wait 3 s, last message at 09:59:30, window 60 s:
    // due is the later of 10:00:03 and 10:00:30, which is 10:00:30.
    return std::max(due, lastMessage.addMSecs(qint64(times.window.count())));
}

std::optional<QList<Notice>> Group(const QList<Notice>& notices, const QDateTime& lastMessage,
                                   const QDateTime& now, const GroupTimes& times) {
    const QDateTime due = GroupDue(notices, lastMessage, times);
    if (!due.isValid() || now < due)
        return std::nullopt;
    QList<Notice> batch;
    std::copy_if(notices.begin(), notices.end(), std::back_inserter(batch), unsent);
    std::stable_sort(batch.begin(), batch.end(),
                     [](const Notice& a, const Notice& b) { return a.created < b.created; });
    return batch;
}

} // namespace alarms
