#pragma once

#include "db/DbConnection.h"
#include "station/Logging.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace station {

// A few database connections, each on a thread of its own, so that no request ever waits on the
// database on the event loop. Work is taken in the order given by whichever connection is free.
//
// A connection opens at its first work, and opens again before the next work when the server
// connection was lost or the database file was replaced at its path. While the database cannot
// be opened, work still runs: it finds conn.isOpen() false and conn.lastError() saying why (a
// failed open is tried again at most once a second, not for every piece of work, and at once when
// another connection has opened since); fault() says it in Greek, and the log at most once a minute.
class DbPool : public QObject {
    Q_OBJECT
public:
    DbPool(const db::ConnectionParameters& parameters, int connections, QObject* parent = nullptr);
    // Waits for the work in progress; work not started is dropped.
    ~DbPool() override;

    // Runs work(conn) on a connection's thread, then done(result) on the receiver's thread; done
    // is dropped when the receiver is gone by then. Work and done may be move-only (a Reply).
    // T, when given, is the work's result type; work returning nothing gives done no argument.
    template <class T = void, class Work, class Done> void run(Work&& work, QObject* receiver, Done&& done);

    // Runs work with no answer (an entry of the audit trail).
    template <class Work> void post(Work&& work);

    // Waits until every piece of work given so far has run (the last entries of a station that stops).
    void drain();

    int connections() const { return int(threads_.size()); }

    // What keeps the database from opening now (Greek, DatabaseFault); empty while it opens.
    QString fault() const;

private:
    using Job = std::function<void(db::DbConnection&)>;
    void enqueue(Job job);
    void serve(); // a connection thread's loop
    void deliver(QPointer<QObject> receiver, std::function<void()> completion);
    void noteFault(const QString& fault);

    db::ConnectionParameters parameters_;
    mutable QMutex mutex_;
    QWaitCondition wake_;
    QWaitCondition idle_;
    std::deque<Job> queue_;
    int busy_ = 0;                   // connections running work
    std::atomic<quint64> opens_ = 0; // successful opens of all the connections
    bool stopping_ = false;
    QString fault_;
    LastingFault faultLog_{QStringLiteral("Η βάση δεδομένων δεν ανοίγει: "),
                           QStringLiteral("Η βάση δεδομένων ανοίγει ξανά.")};
    std::vector<std::unique_ptr<QThread>> threads_;
};

template <class T, class Work, class Done> void DbPool::run(Work&& work, QObject* receiver, Done&& done) {
    using Result = std::invoke_result_t<Work&, db::DbConnection&>;
    static_assert(std::is_void_v<T> || std::is_convertible_v<Result, T>, "the work's result is not a T");
    // std::function needs copies: the move-only parts travel in shared state.
    auto w = std::make_shared<std::decay_t<Work>>(std::forward<Work>(work));
    auto d = std::make_shared<std::decay_t<Done>>(std::forward<Done>(done));
    QPointer<QObject> target(receiver);
    // The job hands `done` on, so that it is destroyed on the receiver's side, never here.
    enqueue([this, w, d, target](db::DbConnection& conn) mutable {
        if constexpr (std::is_void_v<Result>) {
            (*w)(conn);
            deliver(target, [d = std::move(d)] { (*d)(); });
        } else {
            auto result = std::make_shared<Result>((*w)(conn));
            deliver(target, [d = std::move(d), result] { (*d)(std::move(*result)); });
        }
    });
}

template <class Work> void DbPool::post(Work&& work) {
    auto w = std::make_shared<std::decay_t<Work>>(std::forward<Work>(work));
    enqueue([w](db::DbConnection& conn) { (*w)(conn); });
}

} // namespace station
