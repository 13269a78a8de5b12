/*
 * Ends the process only once: the first endProcess runs the before-end hook, closes the database
 * and then quits; later calls return at once.
 */
#include "app/window/AppContext.h"

#include "db/DbConnection.h"

#include <QCoreApplication>

namespace app {

ProcessControl::ProcessControl(db::DbConnection& db, std::function<void()> quit)
    : db_(db)
    , quit_(quit ? std::move(quit) : [] { QCoreApplication::exit(0); }) {}

void ProcessControl::endProcess() {
    if (ended_)
        return;
    ended_ = true;
    if (beforeEnd_)
        beforeEnd_();
    db_.close();
    quit_();
}

} // namespace app
