#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

namespace db {

// The writers of one process on one database file take turns, first come first served: a file
// takes one writer at a time, and SQLite's own wait for its lock is a poll in which a writer that
// comes later may well go first, again and again. Connections that share a gate wait here instead;
// SQLite's wait is left for the writers of other processes (terminals, the station).
class WriteGate {
public:
    void enter() {
        std::unique_lock lock(mutex_);
        const quint64 ticket = next_++;
        turn_.wait(lock, [&] { return serving_ == ticket; });
    }
    void leave() {
        {
            const std::lock_guard lock(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    quint64 next_ = 0;
    quint64 serving_ = 0;
};

} // namespace db
