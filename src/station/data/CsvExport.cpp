/*
 * Streams one CSV export to a client. start sends the head and the header line, then a reader
 * thread with its own database connection runs the rows function and queues chunks in Shared. The
 * reader blocks on room while ChunksAhead chunks are waiting. drain, woken by the reader, by
 * bytesWritten and by disconnection, writes chunks while less than PendingLimit bytes are unsent.
 * Once the reader is done and the queue is empty or the reply closed, drain ends the stream, or
 * aborts the socket on failure, and deletes the export.
 */
#include "station/data/CsvExport.h"

#include "station/Logging.h"

#include <QAbstractSocket>
#include <QPointer>

namespace station::data {

namespace {

// Unsent bytes above which no more chunks are written to the socket.
constexpr qint64 PendingLimit = 1 << 20;
// Chunks the reader may have ready before it waits for the socket.
constexpr size_t ChunksAhead = 4;
// With four chunks ahead, roughly one megabyte of rows waits in memory besides the socket's own
// buffer.
constexpr qsizetype ChunkBytes = 256 * 1024;

} // namespace

CsvExport::CsvExport(Reply reply, QObject* parent)
    : QObject(parent)
    , reply_(std::move(reply)) {}

// cancel wakes a reader blocked on room, so the wait cannot hang; the thread is joined before it
// is deleted.
CsvExport::~CsvExport() {
    cancel();
    if (reader_) {
        reader_->wait();
        delete reader_;
    }
}

void CsvExport::start(const db::ConnectionParameters& database, const HistoryAsk& ask, const QString& suffix,
                      const QByteArray& header, Rows rows, Reply reply, QObject* parent) {
    const QString name = QStringLiteral("%1-%2-%3%4.csv")
                             .arg(ask.serial, ask.from.toString(QStringLiteral("yyyyMMdd")),
                                  ask.to.toString(QStringLiteral("yyyyMMdd")), suffix);
    QString safe;
    // Any character other than an ASCII letter or digit, '-' or '.' becomes '_' (e.g. "A 1/Ω"
    // becomes "A_1__"), so the quoted filename needs no escaping and converts to Latin-1 intact.
    for (QChar c : name)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'.' ? c : u'_';
    // No export object or thread exists yet, so returning here leaves nothing behind.
    if (!reply.startStream(200, "text/csv; charset=utf-8",
                           {{"Content-Disposition", "attachment; filename=\"" + safe.toLatin1() + "\""}}))
        return;
    reply.writeChunk(header);
    auto* self = new CsvExport(std::move(reply), parent);
    if (QObject* socket = self->reply_.socketObject()) {
        QObject::connect(qobject_cast<QAbstractSocket*>(socket), &QAbstractSocket::bytesWritten, self,
                         &CsvExport::drain);
        QObject::connect(qobject_cast<QAbstractSocket*>(socket), &QAbstractSocket::disconnected, self,
                         [self] {
                             self->cancel();
                             self->drain();
                         });
    }
    // The reader holds Shared through its own shared_ptr and the export only through a QPointer,
    // so a queued drain aimed at an export already deleted does nothing.
    std::shared_ptr<Shared> shared = self->shared_;
    QPointer<CsvExport> target(self);
    self->reader_ = QThread::create([database, rows = std::move(rows), shared, target] {
        auto wake = [&] {
            QMetaObject::invokeMethod(target.data(), &CsvExport::drain, Qt::QueuedConnection);
        };
        bool ok = false;
        {
            db::DbConnection conn;
            ok = conn.open(database) && rows(conn, ChunkBytes, [&](QByteArray&& chunk) {
                     QMutexLocker lock(&shared->mutex);
                     // At ChunksAhead queued chunks the reader sleeps until drain frees room or
                     // cancel is set; returning false tells rows to stop.
                     while (shared->chunks.size() >= ChunksAhead && !shared->cancelled)
                         shared->room.wait(&shared->mutex);
                     if (shared->cancelled)
                         return false;
                     shared->chunks.push_back(std::move(chunk));
                     lock.unlock();
                     wake();
                     return true;
                 });
            if (!ok)
                qCWarning(lcStation).noquote() << "a CSV export stopped:" << conn.lastError().description;
        }
        {
            QMutexLocker lock(&shared->mutex);
            shared->done = true;
            shared->failed = !ok;
        }
        wake();
    });
    self->reader_->start();
}

void CsvExport::cancel() {
    QMutexLocker lock(&shared_->mutex);
    shared_->cancelled = true;
    shared_->room.wakeAll();
}

// Apart from the header written in start, this is the only place that writes to the reply and the
// only place that deletes the export.
void CsvExport::drain() {
    QMutexLocker lock(&shared_->mutex);
    while (!shared_->chunks.empty() && reply_.isOpen() && reply_.bytesPending() < PendingLimit) {
        reply_.writeChunk(shared_->chunks.front());
        shared_->chunks.pop_front();
        shared_->room.wakeAll();
    }
    // A reply closed without a disconnected signal is also turned into a cancel, so the reader
    // stops.
    if (!reply_.isOpen() && !shared_->cancelled) {
        shared_->cancelled = true;
        shared_->room.wakeAll();
    }
    // Nothing ends until the reader is done and, while the reply is open, every queued chunk has
    // been written; a closed reply ends with chunks still queued.
    if (!shared_->done || (!shared_->chunks.empty() && reply_.isOpen()))
        return;
    if (shared_->failed) {
        // The rows broke off: the browser must see the file incomplete, not a clean end.
        if (auto* socket = qobject_cast<QAbstractSocket*>(reply_.socketObject()))
            socket->abort();
    } else {
        reply_.endStream();
    }
    // Unlocked before deleteLater; the object is deleted only once control returns to the event
    // loop.
    lock.unlock();
    deleteLater();
}

} // namespace station::data
