#include "station/data/RequestTracker.h"

#include "db/DbConnection.h"
#include "station/DbPool.h"
#include "station/StationLog.h"
#include "station/Texts.h"
#include "station/data/DataTexts.h"

#include <QJsonDocument>

#include <sodium.h>

namespace station::data {

namespace {

QString describe(const RequestForm& form) {
    // What the operator asked for, without the code.
    switch (form.type) {
    case 1:
        return QStringLiteral("type 1, alarm state %1").arg(form.arguments);
    case 2:
        return QStringLiteral("type 2, relay B %1").arg(form.arguments == u"1" ? u"on" : u"off");
    default:
        return QStringLiteral("type 3, sensor %1, alarm %2")
            .arg(form.sensor)
            .arg(form.arguments.endsWith(u";1") ? u"on" : u"off");
    }
}

const QString UnknownSystem = QStringLiteral("Το σύστημα δεν υπάρχει ή δεν είναι σε χρήση.");
const QString UnknownSensor = QStringLiteral("Ο αισθητήρας δεν είναι σε χρήση.");

} // namespace

RequestTracker::RequestTracker(StationContext& context, const DataTimings& timings, QObject* parent)
    : QObject(parent)
    , context_(context)
    , timings_(timings) {
    if (sodium_init() < 0)
        qFatal("libsodium cannot be initialised");
    salt_.resize(32);
    randombytes_buf(salt_.data(), size_t(salt_.size()));
    connect(&pollTimer_, &QTimer::timeout, this, &RequestTracker::poll);
}

namespace {

QByteArray saltedHash(const QByteArray& salt, const QString& attributes) {
    const QByteArray text = salt + attributes.toUtf8();
    QByteArray hash(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(hash.data()),
                       reinterpret_cast<const unsigned char*>(text.constData()), quint64(text.size()));
    return hash;
}

} // namespace

void RequestTracker::forgetOld() {
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (it->waiting.hasExpired(timings_.requestForgotten.count()))
            it = requests_.erase(it);
        else
            ++it;
    }
}

void RequestTracker::place(RequestForm form, const Caller& caller, Reply reply) {
    QByteArray raw(16, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    const QString id = QString::fromLatin1(raw.toHex());
    forgetOld();
    Pending pending{form.serial, form.type, saltedHash(salt_, form.attributes()), caller, {}, {}};
    const QString details = describe(form);
    enum class Outcome { Placed, NoSystem, NoSensor, Failed };
    context_.pool->run<Outcome>(
        [form = std::move(form), caller, details](db::DbConnection& conn) {
            QStringList columns;
            QList<QVariantList> systems, sensors;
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
            if (!conn.beginTransaction())
                return Outcome::Failed;
            const bool ok =
                conn.write(QStringLiteral(
                               "INSERT INTO Terminal_Requests (TrmReq_SyI_Serialnumber, TrmReq_Requesttype, "
                               "TrmReq_Attributes, TrmReq_Requestcompleted) VALUES (?, ?, ?, ?)"),
                           {form.serial, form.type, form.attributes(), 0}) &&
                StationLog::writeOn(
                    conn, {caller.user, caller.address, QStringLiteral("request"), form.serial, details}) &&
                conn.commit();
            if (!ok)
                conn.rollback();
            return ok ? Outcome::Placed : Outcome::Failed;
        },
        this,
        [this, id, pending = std::move(pending), reply = std::move(reply)](Outcome outcome) mutable {
            switch (outcome) {
            case Outcome::Placed:
                pending.waiting.start();
                requests_.insert(id, std::move(pending));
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

void RequestTracker::poll() {
    forgetOld();
    struct Waiting {
        QString id, serial;
        int type;
        QByteArray hash;
    };
    QList<Waiting> waiting;
    for (auto it = requests_.cbegin(); it != requests_.cend(); ++it) {
        if (!it->reply)
            waiting.append({it.key(), it->serial, it->type, it->hash});
    }
    if (waiting.isEmpty()) {
        pollTimer_.stop();
        return;
    }
    if (polling_)
        return;
    polling_ = true;
    const QByteArray salt = salt_;
    context_.pool->run<QList<QPair<QString, int>>>(
        [waiting, salt](db::DbConnection& conn) {
            QList<QPair<QString, int>> found;
            const QString id = conn.physicalIdColumn();
            QList<QVariant> taken; // a row answers one request only
            for (const Waiting& w : waiting) {
                QStringList columns;
                QList<QVariantList> rows;
                if (!conn.read(
                        QStringLiteral("SELECT ") + id +
                            QStringLiteral(", TrmReq_Attributes, TrmReq_Requestreply FROM Terminal_Requests "
                                           "WHERE TrmReq_SyI_Serialnumber=? AND TrmReq_Requesttype=? AND "
                                           "TrmReq_Requestcompleted=?"),
                        {w.serial, w.type, 1}, &columns, &rows))
                    return found;
                for (const QVariantList& r : rows) {
                    if (taken.contains(r[0]) || saltedHash(salt, r[1].toString()) != w.hash)
                        continue;
                    taken.append(r[0]);
                    conn.write(QStringLiteral("DELETE FROM Terminal_Requests WHERE ") + id +
                                   QStringLiteral("=?"),
                               {r[0]});
                    found.append({w.id, r[2].toInt()});
                    break;
                }
            }
            return found;
        },
        this,
        [this](QList<QPair<QString, int>> found) {
            polling_ = false;
            for (const auto& [id, reply] : found) {
                auto it = requests_.find(id);
                if (it == requests_.end())
                    continue;
                it->reply = reply;
                context_.log->write(it->caller, QStringLiteral("reply"), it->serial,
                                    QStringLiteral("reply %1").arg(reply));
                Q_EMIT answered(id);
            }
        });
}

std::optional<QJsonObject> RequestTracker::state(const QString& id) const {
    const auto it = requests_.constFind(id);
    if (it == requests_.cend())
        return std::nullopt;
    QString state = QStringLiteral("pending");
    QString text = RequestPending;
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
