/*
 * Places operator requests as Terminal_Requests rows for the server to carry out and follows each
 * one until its reply. In memory it keeps, under a random id, only a salted SHA-256 hash of the
 * row's attributes rather than the security code. place checks the system (and the sensor), then
 * writes the row with its audit entry on a pool connection; back on this object's thread it
 * registers the request and starts the poll timer. Each tick of poll drops expired requests and
 * records overdue ones as unanswered once. It then runs one pool job that matches completed rows
 * by hash, deletes them with their replies recorded, deletes the rows of abandoned requests and
 * empties SQLite's write-ahead log; the results return to requests_, which state reports on.
 */
#include "station/data/RequestTracker.h"

#include "db/DbConnection.h"
#include "station/DbPool.h"
#include "station/Logging.h"
#include "station/StationTrail.h"
#include "station/Texts.h"
#include "station/data/DataTexts.h"

#include <QJsonDocument>

#include <sodium.h>

namespace station::data {

namespace {

// The entry "reply" of a request: the server's reply and its text, or none ("unanswered").
audit::Entry replyEntry(const QString& serial, int type, std::optional<int> sensor,
                        std::optional<int> reply) {
    // With no reply, the entry carries a null reply and the text "unanswered". recordUnanswered
    // writes that form, and poll writes the answered one.
    return {audit::action::Reply,
            serial,
            sensor,
            {{QStringLiteral("type"), type},
             {QStringLiteral("reply"), reply ? QJsonValue(*reply) : QJsonValue()},
             {QStringLiteral("text"), reply ? requestReplyText(*reply) : QStringLiteral("unanswered")}}};
}

const QString UnknownSystem = QStringLiteral("Το σύστημα δεν υπάρχει ή δεν είναι σε χρήση.");
const QString UnknownSensor = QStringLiteral("Ο αισθητήρας δεν είναι σε χρήση.");

} // namespace

RequestTracker::RequestTracker(StationContext& context, const DataTimings& timings, QObject* parent)
    : QObject(parent)
    , context_(context)
    , timings_(timings) {
    // randombytes_buf and crypto_hash_sha256 need libsodium initialised, so without it the process
    // stops here.
    if (sodium_init() < 0)
        qFatal("libsodium cannot be initialised");
    // Each tracker gets a fresh 32-byte salt, so hashes compare only within this tracker's life,
    // and a row placed under another salt never matches.
    salt_.resize(32);
    randombytes_buf(salt_.data(), size_t(salt_.size()));
    connect(&pollTimer_, &QTimer::timeout, this, &RequestTracker::poll);
}

namespace {

QByteArray saltedHash(const QByteArray& salt, const QString& attributes) {
    // Equal attributes give equal hashes under one salt, so two requests with the same serial,
    // type, code and arguments share a hash; this is why findRow marks the rows it has taken.
    const QByteArray text = salt + attributes.toUtf8();
    QByteArray hash(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(hash.data()),
                       reinterpret_cast<const unsigned char*>(text.constData()), quint64(text.size()));
    return hash;
}

} // namespace

void RequestTracker::forgetOld() {
    for (auto it = requests_.begin(); it != requests_.end();) {
        // A request is kept for requestForgotten after its placement, and after that state() no
        // longer knows it. Only unanswered requests queue their row for deletion, because an
        // answered request's row was already deleted when its reply was read.
        if (!it->waiting.hasExpired(timings_.requestForgotten.count())) {
            ++it;
            continue;
        }
        // Given up, its row goes as an answered one does: the code is kept nowhere any longer.
        if (!it->reply)
            abandoned_.append({it.key(), it->serial, it->type, it->sensor, it->hash, it->caller});
        it = requests_.erase(it);
    }
}

void RequestTracker::place(RequestForm form, const Caller& caller, Reply reply) {
    QByteArray raw(16, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    const QString id = QString::fromLatin1(raw.toHex());
    forgetOld();
    const std::optional<int> sensor = form.type == 3 ? std::optional<int>(form.sensor) : std::nullopt;
    // Only the salted hash of form.attributes() stays in memory; the code travels in form to the
    // pool job alone.
    Pending pending{form.serial, form.type, sensor, saltedHash(salt_, form.attributes()), caller, {}, {}};
    const audit::Entry entry{audit::action::Request, form.serial, sensor, requestDetails(form)};
    enum class Outcome { Placed, NoSystem, NoSensor, Failed };
    context_.pool->run<Outcome>(
        [form = std::move(form), caller, entry](db::DbConnection& conn) {
            QStringList columns;
            QList<QVariantList> systems, sensors;
            // A system that is not registered, or whose SyI_Used is not 1, gives NoSystem. A
            // sensor that is not in use gives NoSensor, and it is checked for type 3 only.
            if (!conn.read(
                    QStringLiteral("SELECT SyI_Serialnumber FROM Systems_Info WHERE SyI_Serialnumber=? AND "
                                   "SyI_Used=?"),
                    {form.serial, 1}, &columns, &systems))
                return Outcome::Failed;
            if (systems.isEmpty())
                return Outcome::NoSystem;
            if (form.type == 3) {
                if (!conn.read(QStringLiteral("SELECT SeI_Sensornumber FROM Sensors_Info WHERE "
                                              "SeI_SyI_Serialnumber=? AND SeI_Sensornumber=? AND SeI_Used=?"),
                               {form.serial, form.sensor, 1}, &columns, &sensors))
                    return Outcome::Failed;
                if (sensors.isEmpty())
                    return Outcome::NoSensor;
            }
            // The row and its audit entry go through one InTransaction call, and the outcome is
            // Placed only when that call returns true.
            const bool placed = InTransaction(conn, [&] {
                return conn.write(QStringLiteral("INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, "
                                                 "TrmReq_Requesttype, TrmReq_Attributes, "
                                                 "TrmReq_Requestcompleted) VALUES (?, ?, ?, ?)"),
                                  {form.serial, form.type, form.attributes(), 0}) &&
                       StationTrail::recordOn(conn, caller, entry);
            });
            return placed ? Outcome::Placed : Outcome::Failed;
        },
        this,
        [this, id, pending = std::move(pending), reply = std::move(reply)](Outcome outcome) mutable {
            switch (outcome) {
            case Outcome::Placed:
                // The waiting clock starts once the row is known to be written, so the unanswered
                // and forgotten limits count from placement.
                pending.waiting.start();
                requests_.insert(id, std::move(pending));
                // The timer runs only while there is something to look at, and poll stops it
                // again.
                if (!pollTimer_.isActive())
                    pollTimer_.start(timings_.requestPoll);
                reply.json(202, QJsonDocument(QJsonObject{{QStringLiteral("id"), id}}));
                break;
            case Outcome::NoSystem:
                reply.error(404, UnknownSystem, QStringLiteral("system %1").arg(pending.serial));
                break;
            case Outcome::NoSensor:
                reply.error(404, UnknownSensor, QStringLiteral("sensor"));
                break;
            case Outcome::Failed:
                reply.error(503, text::DatabaseUnavailable,
                            QStringLiteral("the request could not be placed"));
                break;
            }
        });
}

void RequestTracker::recordUnanswered() {
    for (Pending& p : requests_) {
        // Each overdue request is recorded as unanswered once, through toldUnanswered. A reply
        // read later still gets its own reply entry, because poll keeps looking for it.
        if (p.reply || p.toldUnanswered || !p.waiting.hasExpired(timings_.requestUnanswered.count()))
            continue;
        p.toldUnanswered = true;
        context_.trail->record(p.caller, replyEntry(p.serial, p.type, p.sensor, std::nullopt));
    }
}

namespace {

// The row of a request among a system's rows of its type (completed ones only, when `completed`), by
// the salted hash of its attributes; a row already taken answers no other request. Nothing when
// there is none; false when the database failed.
bool findRow(db::DbConnection& conn, const QByteArray& salt, const QString& serial, int type,
             const QByteArray& hash, bool completed, QList<QVariant>* taken,
             std::optional<QVariantList>* row) {
    // Rows are matched by the salted hash of their attributes, which SQL cannot compute, so every
    // row of the system and type is read and hashed here.
    QString statement = QStringLiteral("SELECT ") + conn.physicalIdColumn() +
                        QStringLiteral(", TrmReq_Attributes, TrmReq_Requestreply FROM Terminal_Requests "
                                       "WHERE TrmReq_SyI_Serialnumber=? AND TrmReq_Requesttype=?");
    QVariantList binds{serial, type};
    if (completed) {
        statement += QStringLiteral(" AND TrmReq_Requestcompleted=?");
        binds.append(1);
    }
    QStringList columns;
    QList<QVariantList> rows;
    // row is cleared first, so a failed read also leaves nothing in it.
    row->reset();
    if (!conn.read(statement, binds, &columns, &rows))
        return false;
    for (const QVariantList& r : rows) {
        // The first untaken row with the same hash wins and is marked taken, so two identical
        // requests in one look take two different rows.
        if (taken->contains(r[0]) || saltedHash(salt, r[1].toString()) != hash)
            continue;
        taken->append(r[0]);
        *row = r;
        break;
    }
    return true;
}

bool deleteRow(db::DbConnection& conn, const QVariant& id) {
    return conn.write(QStringLiteral("DELETE FROM Terminal_Requests WHERE ") + conn.physicalIdColumn() +
                          QStringLiteral("=?"),
                      {id});
}

// Once a request's row is deleted its code must be in no file. SQLite overwrites the deleted row in
// the file (secure_delete, on every connection of the pool), but the write-ahead log still holds the
// pages as they were written: they are copied into the file and the log cut to nothing. A reader of
// another program in the middle of a read keeps the log: false, and it is tried again at the next look.
bool emptyLog(db::DbConnection& conn) {
    // Only a file database has a write-ahead log to empty, so other kinds count as done.
    if (conn.kind() != db::DbKind::File)
        return true;
    QStringList columns;
    QList<QVariantList> rows;
    // The first column of the checkpoint's row is its busy flag, and 0 means the log was copied
    // and truncated.
    return conn.read(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}, &columns, &rows) &&
           !rows.isEmpty() && rows[0].value(0).toInt() == 0;
}

} // namespace

void RequestTracker::poll() {
    forgetOld();
    recordUnanswered();
    QList<Waiting> waiting;
    for (auto it = requests_.cbegin(); it != requests_.cend(); ++it) {
        if (!it->reply)
            waiting.append({it.key(), it->serial, it->type, it->sensor, it->hash, it->caller});
    }
    // With nothing waiting, nothing to delete and no log owed, the timer stops until place starts
    // it again.
    if (waiting.isEmpty() && abandoned_.isEmpty() && !logOwed_) {
        pollTimer_.stop();
        return;
    }
    // Only one look runs at a time: a tick during a running job does nothing, and the next tick
    // tries again.
    if (polling_)
        return;
    polling_ = true;
    // The job gets its own copies of the salt, the waiting list and abandoned_, and abandoned_ is
    // left empty; rows the job could not delete come back through looked.abandoned.
    const QByteArray salt = salt_;
    struct Looked {
        QList<QPair<QString, int>> found;
        QList<Waiting> abandoned; // still to be deleted
        bool logOwed = false;
    };
    context_.pool->run<Looked>(
        [waiting, abandoned = std::exchange(abandoned_, {}), logOwed = logOwed_,
         salt](db::DbConnection& conn) {
            Looked looked;
            looked.logOwed = logOwed;
            QList<QVariant> taken; // a row answers one request only
            for (const Waiting& w : waiting) {
                std::optional<QVariantList> row;
                // A failed read ends the answered part of this look, and the remaining requests
                // wait for the next tick, while abandoned rows are still tried.
                if (!findRow(conn, salt, w.serial, w.type, w.hash, true, &taken, &row))
                    break;
                if (!row)
                    continue;
                // Read, the row goes and the reply is kept in the trail; else both wait for the
                // next look.
                const int reply = row->at(2).toInt();
                if (InTransaction(conn, [&] {
                        return deleteRow(conn, row->at(0)) &&
                               StationTrail::recordOn(conn, w.caller,
                                                      replyEntry(w.serial, w.type, w.sensor, reply));
                    })) {
                    looked.found.append({w.id, reply});
                    // A deleted row leaves its old pages in the log, so a checkpoint is owed.
                    looked.logOwed = true;
                } else {
                    qCWarning(lcStation).noquote()
                        << "a reply to a request waits for the database:" << conn.lastError().description;
                }
            }
            for (const Waiting& a : abandoned) {
                std::optional<QVariantList> row;
                // Abandoned rows are deleted whether completed or not. A failed read or delete
                // keeps the request for the next look, and no matching row means there is nothing
                // left to delete. Because taken is shared, a row just matched to a waiting request
                // is never deleted here.
                if (!findRow(conn, salt, a.serial, a.type, a.hash, false, &taken, &row) ||
                    (row && !deleteRow(conn, row->at(0))))
                    looked.abandoned.append(a);
                else if (row)
                    looked.logOwed = true;
            }
            if (looked.logOwed)
                looked.logOwed = !emptyLog(conn);
            return looked;
        },
        this,
        [this](Looked looked) {
            polling_ = false;
            abandoned_ += looked.abandoned;
            logOwed_ = looked.logOwed;
            for (const auto& [id, reply] : looked.found) {
                auto it = requests_.find(id);
                // A request forgotten while the job ran gets no reply stored and no signal.
                if (it == requests_.end())
                    continue;
                it->reply = reply;
                Q_EMIT answered(id);
            }
        });
}

std::optional<QJsonObject> RequestTracker::state(const QString& id) const {
    const auto it = requests_.constFind(id);
    // An unknown id and one already forgotten both give nothing.
    if (it == requests_.cend())
        return std::nullopt;
    QString state = QStringLiteral("pending");
    QString text = RequestPending;
    // A reply wins over the time limit, so an answered request is never reported as unanswered,
    // whatever its age.
    if (it->reply) {
        state = QStringLiteral("answered");
        text = requestReplyText(*it->reply);
    } else if (it->waiting.hasExpired(timings_.requestUnanswered.count())) {
        state = QStringLiteral("unanswered");
        text = RequestUnanswered;
    }
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("state"), state},
        {QStringLiteral("reply"), it->reply ? QJsonValue(*it->reply) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("text"), text}};
}

} // namespace station::data
