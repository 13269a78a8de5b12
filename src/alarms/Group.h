#pragma once

#include "alarms/Plan.h"

#include <QDateTime>
#include <QList>

#include <chrono>
#include <optional>

// A recipient's notices become messages: the first notice waits a little for others to join it, and a
// message follows the one before no sooner than a window after it, with everything that came
// meanwhile. A flood (a building's power cut) is one message per recipient per window.
namespace alarms {

struct GroupTimes {
    std::chrono::milliseconds wait{3000};    // [Alarms] GroupWaitSeconds
    std::chrono::milliseconds window{60000}; // [Alarms] GroupWindowSeconds
};

// When the recipient's next message is due: the first unsent notice's time plus the wait, and no
// sooner than the window after the last message (invalid: none yet). Invalid when nothing is unsent
// (skipped notices and those told already do not count).
QDateTime GroupDue(const QList<Notice>& notices, const QDateTime& lastMessage, const GroupTimes& times);

// The notices that make the recipient's message now (every unsent one, oldest first), or nothing
// while it is not due.
std::optional<QList<Notice>> Group(const QList<Notice>& notices, const QDateTime& lastMessage,
                                   const QDateTime& now, const GroupTimes& times);

} // namespace alarms
