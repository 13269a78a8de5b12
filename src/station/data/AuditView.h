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

// GET /api/audit/entries: serial, from, to, limit, before (an entry's number: those before it), and
// the entries of one action or one person only.
struct AuditAsk : PageAsk {
    QString action; // the trail's key ("settings"); empty: every action
    QString person; // as the trail names the person; empty: everyone
};
std::variant<AuditAsk, Refusal> readAuditAsk(const QUrlQuery& query);
// {"entries":[{"seq","time","host","program","programText","person","action","actionText","serial",
// "system","sensor","summary","lines","details"}], "more": bool, "missing": bool}, newest first:
// each entry in words (audit/AuditWords.h) beside what the trail keeps; 404 for a serial of no system.
std::variant<QJsonObject, Refusal> readAuditEntries(db::DbConnection& connection, const AuditAsk& ask);

// GET /api/audit/actions: {"actions":[{"action","text"}]}, the actions the trail knows, for a filter.
QJsonObject auditActionsJson();

} // namespace station::data
