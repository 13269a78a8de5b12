#pragma once

#include "db/DbConnection.h"
#include "station/data/History.h"
#include "station/http/Reply.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <memory>

namespace station::data {

// One CSV export on its way to the browser. The rows are read forward on a thread of its own with
// a connection of its own, so an export of any size neither holds the rows nor a pool connection;
// the chunks wait while the client has more than a megabyte unsent, and a client that leaves stops
// the query.
class CsvExport : public QObject {
    Q_OBJECT
public:
    // What an export writes after its header line: its rows, read on the export's own connection
    // and handed over in chunks of about chunkBytes (writing stops when chunk returns false); false
    // when the database failed.
    using Rows = std::function<bool(db::DbConnection& connection, qsizetype chunkBytes,
                                    const std::function<bool(QByteArray&&)>& chunk)>;
    // Starts the stream (the answer's head: the file named after the system and period, ending in
    // suffix, and the header) and the reading; deletes itself when done.
    static void start(const db::ConnectionParameters& database, const HistoryAsk& ask, const QString& suffix,
                      const QByteArray& header, Rows rows, Reply reply, QObject* parent);
    ~CsvExport() override;

private:
    CsvExport(Reply reply, QObject* parent);
    void drain();
    void cancel();

    struct Shared {
        QMutex mutex;
        QWaitCondition room;
        std::deque<QByteArray> chunks;
        bool done = false;
        bool failed = false;
        bool cancelled = false;
    };
    Reply reply_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    QThread* reader_ = nullptr;
};

} // namespace station::data
