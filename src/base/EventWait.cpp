/*
 * Hands control to the Qt event loop, either for one pass or until a condition holds.
 */
#include "base/EventWait.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace base {

void yieldOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace base
