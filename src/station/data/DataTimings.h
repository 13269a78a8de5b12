#pragma once

#include <chrono>

namespace station::data {

// The station's data cadences; tests shrink them.
struct DataTimings {
    // How often the live tables are read (and a change pushed to the live stream).
    std::chrono::milliseconds livePoll{1000};
    // A comment line on an idle live stream, so that proxies keep it open.
    std::chrono::milliseconds keepAlive{15000};
    // After a ping row was served, the next one is placed this much later.
    std::chrono::milliseconds pingPause{5000};
    // How often the station looks for the server's replies to its requests.
    std::chrono::milliseconds requestPoll{1000};
    // A request without a reply after this long shows as unanswered (it is still watched).
    std::chrono::milliseconds requestUnanswered{30000};
    // A request still without a reply after this long is forgotten.
    std::chrono::milliseconds requestForgotten{std::chrono::hours(1)};
    // The verdict on the audit trail is answered again for this long before the chain is walked anew.
    std::chrono::milliseconds auditVerdictKept{60000};
};

} // namespace station::data
