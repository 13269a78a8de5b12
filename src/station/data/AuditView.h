#pragma once

#include "audit/AuditChain.h"
#include "station/StationContext.h"
#include "station/data/EventLog.h"
#include "station/http/Reply.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QObject>
#include <QUrlQuery>

#include <chrono>
#include <variant>
#include <vector>

namespace db {
class DbConnection;
}

// The audit trail as the station shows it: the verdict on its chain and its entries.
namespace station::data {

// GET /api/audit: {"missing": false, "intact", "entries", "at": n|null, "fault":
// "changed"|"missing"|"inserted"|null, "text", "checked"}; checked: when the walk was made.
QJsonObject verdictJson(const audit::Verdict& verdict, const QDateTime& checked);
// A database without the trail: {"missing": true, "text": what to do, "checked"}.
QJsonObject missingTrailJson(const QDateTime& checked);

// Walks the chain on the pool: at most one walk at a time, whoever asks meanwhile gets its verdict,
// and a verdict is answered again for `kept` before the chain is walked anew (a walk reads every
// entry).
class AuditVerdicts : public QObject {
public:
    AuditVerdicts(StationContext& context, std::chrono::milliseconds kept, QObject* parent = nullptr);
    void answer(Reply reply);

private:
    void settle(const std::variant<QJsonObject, Refusal>& walked);

    StationContext& context_;
    std::chrono::milliseconds kept_;
    QJsonObject verdict_;
    QDeadlineTimer fresh_;
    std::vector<Reply> waiting_;
    bool walking_ = false;
};

// GET /api/audit/entries: serial, from, to, limit, before (an entry's number: those before it).
std::variant<PageAsk, Refusal> readAuditAsk(const QUrlQuery& query);
// {"entries":[{"seq","time","host","program","person","action","serial","system","sensor","details"}],
// "more": bool, "missing": bool}, newest first.
std::variant<QJsonObject, Refusal> readAuditEntries(db::DbConnection& connection, const PageAsk& ask);

} // namespace station::data
