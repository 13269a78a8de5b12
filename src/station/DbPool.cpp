#include "station/DbPool.h"

#include "station/Logging.h"
#include "station/Reasons.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace station {

namespace {

// A database that could not be opened is tried again after this long at the earliest, so that an
// unreachable server does not hold every request up for its connect time-out.
constexpr std::chrono::milliseconds ReopenPause{1000};

// What every connection of the station holds to. SQLite overwrites what the station deletes (a
// request's row holds a logger's security code) instead of leaving it in the file's free space,
// whatever the default of the SQLite build at hand.
bool prepareConnection(db::DbConnection& conn, db::DbError* error) {
    if (conn.kind() != db::DbKind::File)
        return true;
    QStringList columns;
    QList<QVariantList> rows;
    if (conn.read(QStringLiteral("PRAGMA secure_delete=ON"), {}, &columns, &rows))
        return true;
    *error = conn.lastError();
    return false;
}

} // namespace

DbPool::DbPool(const db::ConnectionParameters& parameters, int connections, QObject* parent)
    : QObject(parent)
    , parameters_(parameters) {
    for (int i = 0; i < std::max(1, connections); ++i) {
        threads_.emplace_back(QThread::create([this] { serve(); }));
        threads_.back()->setObjectName(QStringLiteral("station-db-%1").arg(i));
        threads_.back()->start();
    }
}

DbPool::~DbPool() {
    std::deque<Job> dropped;
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        wake_.wakeAll();
    }
    for (auto& thread : threads_)
        thread->wait();
}

void DbPool::enqueue(Job job) {
    QMutexLocker lock(&mutex_);
    if (stopping_)
        return;
    queue_.push_back(std::move(job));
    wake_.wakeOne();
}

void DbPool::drain() {
    QMutexLocker lock(&mutex_);
    while (!queue_.empty() || busy_ > 0)
        idle_.wait(&mutex_);
}

void DbPool::deliver(QPointer<QObject> receiver, std::function<void()> completion) {
    QMetaObject::invokeMethod(
        this,
        [receiver, completion = std::move(completion)]() mutable {
            if (!receiver)
                return;
            if (receiver->thread() == QThread::currentThread())
                completion();
            else
                QMetaObject::invokeMethod(receiver, std::move(completion), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void DbPool::noteFault(const QString& fault) {
    {
        QMutexLocker lock(&mutex_);
        fault_ = fault;
    }
    if (fault.isEmpty())
        faultLog_.ended();
    else
        faultLog_.met(fault);
}

QString DbPool::fault() const {
    QMutexLocker lock(&mutex_);
    return fault_;
}

void DbPool::serve() {
    db::DbConnection conn;
    conn.setOnOpen(prepareConnection);
    bool tried = false;
    QDeadlineTimer nextTry;
    quint64 opensSeen = 0;
    for (;;) {
        Job job;
        {
            QMutexLocker lock(&mutex_);
            while (queue_.empty() && !stopping_)
                wake_.wait(&mutex_);
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        const bool stale =
            conn.isOpen() && (conn.connectionLost() || conn.checkFile() != db::FileCheck::Same);
        // Once another connection opened since this one failed, the database is back: no pause.
        if (stale || (!conn.isOpen() && (!tried || nextTry.hasExpired() || opens_ != opensSeen))) {
            const bool opened = tried ? conn.reopen() : conn.open(parameters_);
            tried = true;
            if (opened) {
                ++opens_;
                noteFault({});
            } else {
                opensSeen = opens_;
                nextTry.setRemainingTime(ReopenPause);
                noteFault(DatabaseFault(parameters_, conn.lastError()));
            }
        }
        job(conn);
        QMutexLocker lock(&mutex_);
        if (--busy_ == 0 && queue_.empty())
            idle_.wakeAll();
    }
}

} // namespace station
