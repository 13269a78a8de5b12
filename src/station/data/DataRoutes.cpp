/*
 * Registers the station's data endpoints on the router: the live overview and stream, one system's
 * details, faults, history as JSON and CSV, PDF reports, the event log and its acknowledgement,
 * placed requests and the audit trail. Handlers that need only the live state answer at once from
 * the LiveFeed. The others first parse the query or body and refuse on a bad one. Otherwise they
 * hand the database work to the connection pool, whose completion callback, given context.owner,
 * writes the reply. The LiveFeed, RequestTracker and AuditVerdicts are each made once here, and
 * the feed is returned to the caller.
 */
#include "station/StationContext.h"
#include "station/data/DataTimings.h"

#include "station/DbPool.h"
#include "station/StationSettings.h"
#include "station/Texts.h"
#include "station/data/Answers.h"
#include "station/data/AuditView.h"
#include "station/data/CsvExport.h"
#include "station/data/DataTexts.h"
#include "station/data/EventLog.h"
#include "station/data/Faults.h"
#include "station/data/History.h"
#include "station/data/LiveFeed.h"
#include "station/data/ReportDownload.h"
#include "station/data/RequestTracker.h"
#include "station/data/SpreadsheetCsv.h"
#include "station/http/Router.h"

#include <QJsonDocument>

namespace station {

using namespace data;

namespace {

using Method = QHttpServerRequest::Method;

// The content type for byte replies whose bodies are already serialized JSON, such as the overview
// and its gzip form.
const QByteArray Json = "application/json; charset=utf-8";

// A plot's period is read in this many parts at once: the cores share a year's half a million rows.
constexpr int HistoryParts = 2;

// The history's parts read on connections of their own at once, beside the check of the system
// and its sensors; the answer once all are in.
void readHistoryInParts(StationContext& context, const HistoryAsk& ask, Reply reply) {
    using Part = std::variant<std::vector<HistoryReducer>, Refusal>;
    // State shared by the sensor read and every part read, kept alive by a shared_ptr in each
    // callback. left counts the reads still outstanding, and the reply is held until it reaches
    // zero.
    struct Gathering {
        Reply reply;
        std::variant<QList<QVariantList>, Refusal> sensors;
        std::vector<Part> parts;
        int left = 0;
    };
    // With HistoryParts at 2, splitHistory yields the pieces that are read side by side, each on
    // its own connection.
    const QList<HistoryPart> parts = splitHistory(ask, HistoryParts);
    // left is the number of parts plus one for the sensor read, so two parts start it at 3 and the
    // third finish sends the answer. sensors starts as a default Refusal and is overwritten when
    // its read completes, before that callback calls finish.
    auto g = std::make_shared<Gathering>(Gathering{std::move(reply), Refusal{}, {}, int(parts.size()) + 1});
    // There is one slot per part, written by index, so the parts are joined in splitHistory's
    // order whichever connection finishes first.
    g->parts.resize(size_t(parts.size()));
    auto finish = [g, ask] {
        // Every callback but the last returns here; only the one that brings left to zero builds
        // the answer.
        if (--g->left > 0)
            return;
        // A refusal from the sensor check, such as an unknown system, is answered before any
        // part's result is looked at.
        if (auto* refusal = std::get_if<Refusal>(&g->sensors))
            return refuse(g->reply, *refusal);
        std::vector<HistoryReducer> joined;
        for (Part& part : g->parts) {
            // The first refusing part, in part order, decides the error reply.
            if (auto* refusal = std::get_if<Refusal>(&part))
                return refuse(g->reply, *refusal);
            auto& reducers = std::get<std::vector<HistoryReducer>>(part);
            // The first part's reducers become the base. Each later part's reducer i is appended
            // to reducer i of the base, and only indices both lists have are joined.
            if (joined.empty()) {
                joined = std::move(reducers);
                continue;
            }
            for (size_t i = 0; i < joined.size() && i < reducers.size(); ++i)
                joined[i].append(std::move(reducers[i]));
        }
        // historyDocument turns the sensor rows and the joined reducers into the JSON answer.
        g->reply.json(200,
                      QJsonDocument(historyDocument(ask, std::get<QList<QVariantList>>(g->sensors), joined)));
    };
    // The sensor and system check runs on its own pool connection, alongside the part reads
    // started below.
    context.pool->run([ask](db::DbConnection& conn) { return sensorRows(conn, ask); }, context.owner,
                      [g, finish](std::variant<QList<QVariantList>, Refusal> sensors) {
                          g->sensors = std::move(sensors);
                          finish();
                      });
    // Each part's callback captures its index so that it fills its own slot in g->parts.
    for (qsizetype i = 0; i < parts.size(); ++i)
        context.pool->run(
            [ask, part = parts[i]](db::DbConnection& conn) { return readHistoryPart(conn, ask, part); },
            context.owner,
            [g, finish, i](Part read) {
                g->parts[size_t(i)] = std::move(read);
                finish();
            });
}

// The export of a period's records, in the form asked for.
void startCsv(StationContext& context, const HistoryAsk& ask, const QList<QVariantList>& sensors,
              Reply reply) {
    // The spreadsheet form derives its header from the sensor rows, adds the "-spreadsheet" suffix
    // and passes the sensors to its row writer. The plain form uses the fixed CsvHeader and an
    // empty suffix. The early return keeps the plain export from also starting.
    if (ask.spreadsheet)
        return CsvExport::start(
            context.settings->database, ask, QStringLiteral("-spreadsheet"), spreadsheetHeader(sensors),
            [ask, sensors](db::DbConnection& conn, qsizetype bytes, const auto& chunk) {
                return writeSpreadsheetRows(conn, ask, sensors, bytes, chunk);
            },
            std::move(reply), context.owner);
    CsvExport::start(
        context.settings->database, ask, QString(), CsvHeader,
        [ask](db::DbConnection& conn, qsizetype bytes, const auto& chunk) {
            return writeCsvRows(conn, ask, bytes, chunk);
        },
        std::move(reply), context.owner);
}

} // namespace

// Registers every data route and returns the LiveFeed. context must outlive the router's handlers,
// because they keep a pointer to it.
LiveFeed* AddDataRoutes(Router& router, StationContext& context, const DataTimings& timings) {
    auto* feed = new LiveFeed(context, timings, context.owner);
    auto* requests = new RequestTracker(context, timings, context.owner);
    auto* verdicts = new AuditVerdicts(context, timings.auditVerdictKept, context.owner);
    // Handlers capture this pointer rather than the reference, so each lambda stays copyable and
    // refers to the one context.
    StationContext* ctx = &context;

    router.add(Method::Get, QStringLiteral("/api/overview"), Role::Viewer,
               [feed](const HttpRequest& request, Reply reply) {
                   // The compressed body is sent only when the feed has one and the client's
                   // Accept-Encoding contains "gzip" as a substring. Vary tells caches that the
                   // body depends on that header; otherwise the plain overview goes out.
                   if (!feed->overviewGzip().isEmpty() &&
                       request.header("Accept-Encoding").contains("gzip")) {
                       reply.addHeader("Content-Encoding", "gzip");
                       reply.addHeader("Vary", "Accept-Encoding");
                       return reply.bytes(200, Json, feed->overviewGzip());
                   }
                   reply.bytes(200, Json, feed->overview());
               });
    router.add(Method::Get, QStringLiteral("/api/live"), Role::Viewer,
               [feed](const HttpRequest&, Reply reply) { feed->addClient(std::move(reply)); });
    router.add(Method::Get, QStringLiteral("/api/liveness"), Role::Viewer,
               [feed](const HttpRequest&, Reply reply) { reply.json(200, QJsonDocument(feed->liveness())); });
    router.add(Method::Get, QStringLiteral("/api/systems/{serial}"), Role::Viewer,
               [feed](const HttpRequest& request, Reply reply) {
                   // The database state is checked before the lookup, so a down database answers
                   // 503 rather than a misleading 404 for the serial.
                   if (!feed->databaseOk())
                       return reply.error(503, text::DatabaseUnavailable, QStringLiteral("database"));
                   const auto system = feed->system(request.param(QStringLiteral("serial")));
                   if (!system)
                       return reply.error(404, text::NotFound, QStringLiteral("serial"));
                   reply.json(200, QJsonDocument(*system));
               });
    router.add(Method::Get, QStringLiteral("/api/faults"), Role::Viewer,
               [ctx](const HttpRequest&, Reply reply) {
                   // readFaults runs on a pool connection. An empty result becomes a 503 carrying
                   // the connection's last error.
                   answerFromPool(*ctx, std::move(reply),
                                  [](db::DbConnection& conn) -> std::variant<QJsonObject, Refusal> {
                                      if (auto faults = readFaults(conn))
                                          return *faults;
                                      return Refusal{503, conn.lastError().description};
                                  });
               });
    router.add(Method::Get, QStringLiteral("/api/history"), Role::Viewer,
               [ctx](const HttpRequest& request, Reply reply) {
                   // The period is capped at maxHistoryDays, and a bad query is refused before any
                   // database work.
                   const auto ask = readHistoryAsk(request.query, ctx->settings->maxHistoryDays, true);
                   if (auto* refusal = std::get_if<Refusal>(&ask))
                       return refuse(reply, *refusal);
                   readHistoryInParts(*ctx, std::get<HistoryAsk>(ask), std::move(reply));
               });
    router.add(Method::Get, QStringLiteral("/api/history.csv"), Role::Viewer,
               [ctx](const HttpRequest& request, Reply reply) {
                   const auto ask = readHistoryAsk(request.query, ctx->settings->maxHistoryDays, false);
                   if (auto* refusal = std::get_if<Refusal>(&ask))
                       return refuse(reply, *refusal);
                   // The ask is copied out of the variant so that both the worker and the
                   // completion lambda can capture it by value.
                   const HistoryAsk a = std::get<HistoryAsk>(ask);
                   // The system and sensors are checked before the answer's head goes out.
                   ctx->pool->run<std::variant<QList<QVariantList>, Refusal>>(
                       [a](db::DbConnection& conn) { return sensorRows(conn, a); }, ctx->owner,
                       [ctx, a, reply = std::move(reply)](
                           std::variant<QList<QVariantList>, Refusal> sensors) mutable {
                           // The export starts only once the check has passed, so a refusal can
                           // still be sent as an error status.
                           if (auto* refusal = std::get_if<Refusal>(&sensors))
                               return refuse(reply, *refusal);
                           startCsv(*ctx, a, std::get<QList<QVariantList>>(sensors), std::move(reply));
                       });
               });
    router.add(Method::Get, QStringLiteral("/api/systems/{serial}/report"), Role::Viewer,
               [ctx](const HttpRequest& request, Reply reply) {
                   const auto ask = readReportAsk(request.param(QStringLiteral("serial")), request.query,
                                                  ctx->settings->maxHistoryDays);
                   if (auto* refusal = std::get_if<Refusal>(&ask))
                       return refuse(reply, *refusal);
                   // The PDF is made on a pool connection from the ask, the caller's user and the
                   // mktDeltaHOverR setting.
                   ctx->pool->run<std::variant<QByteArray, ReportRefusal>>(
                       [a = std::get<ReportAsk>(ask), person = request.caller.user,
                        deltaHOverR = ctx->settings->mktDeltaHOverR](db::DbConnection& conn) {
                           return makeReportPdf(conn, a, person, deltaHOverR);
                       },
                       ctx->owner,
                       [a = std::get<ReportAsk>(ask),
                        reply = std::move(reply)](std::variant<QByteArray, ReportRefusal> made) mutable {
                           // ReportRefusal carries its own status, text and reason, which are
                           // passed straight to the error reply.
                           if (auto* refusal = std::get_if<ReportRefusal>(&made))
                               return reply.error(refusal->status, refusal->text, refusal->reason);
                           // The download name comes from reportFileName, converted to Latin-1 and
                           // quoted.
                           reply.addHeader("Content-Disposition",
                                           "attachment; filename=\"" + reportFileName(a).toLatin1() + '"');
                           reply.bytes(200, "application/pdf", std::get<QByteArray>(made));
                       });
               });
    router.add(Method::Get, QStringLiteral("/api/events"), Role::Viewer,
               [ctx](const HttpRequest& request, Reply reply) {
                   const auto ask = readEventsAsk(request.query);
                   if (auto* refusal = std::get_if<Refusal>(&ask))
                       return refuse(reply, *refusal);
                   answerFromPool(*ctx, std::move(reply),
                                  [a = std::get<EventsAsk>(ask)](db::DbConnection& conn) {
                                      return readEvents(conn, a);
                                  });
               });
    router.add(Method::Post, QStringLiteral("/api/events/ack"), Role::Operator,
               [ctx](const HttpRequest& request, Reply reply) {
                   // bodyObject is given the reply. An empty result ends the handler without
                   // writing anything further here.
                   const auto body = bodyObject(request, reply);
                   if (!body)
                       return;
                   const auto ack = readAckBody(*body);
                   if (auto* refusal = std::get_if<Refusal>(&ack))
                       return refuse(reply, *refusal);
                   // The worker's integer is the number of events newly acknowledged, sent back as
                   // {"acknowledged": n}.
                   ctx->pool->run<std::variant<int, Refusal>>(
                       [a = std::get<Acknowledgement>(ack), caller = request.caller](db::DbConnection& conn) {
                           return acknowledgeEvents(conn, a, caller);
                       },
                       ctx->owner,
                       [reply = std::move(reply)](std::variant<int, Refusal> r) mutable {
                           if (auto* refusal = std::get_if<Refusal>(&r))
                               return refuse(reply, *refusal);
                           reply.json(200, QJsonDocument(QJsonObject{
                                               {QStringLiteral("acknowledged"), std::get<int>(r)}}));
                       });
               });
    // A form error is answered with 400 and its reason. A valid form goes to the tracker together
    // with the caller and the reply, and the tracker answers it.
    router.add(Method::Post, QStringLiteral("/api/requests"), Role::Operator,
               [requests](const HttpRequest& request, Reply reply) {
                   const auto body = bodyObject(request, reply);
                   if (!body)
                       return;
                   auto form = readRequestForm(*body);
                   if (auto* error = std::get_if<FormError>(&form))
                       return reply.error(400, text::BadRequest, error->reason);
                   requests->place(std::move(std::get<RequestForm>(form)), request.caller, std::move(reply));
               });
    router.add(Method::Get, QStringLiteral("/api/requests/{id}"), Role::Operator,
               [requests](const HttpRequest& request, Reply reply) {
                   // The tracker looks up the request by its id; an unknown id answers 404.
                   const auto state = requests->state(request.param(QStringLiteral("id")));
                   if (!state)
                       return reply.error(404, text::NotFound, QStringLiteral("id"));
                   reply.json(200, QJsonDocument(*state));
               });
    // Who did what: for those who act on the loggers and above.
    router.add(Method::Get, QStringLiteral("/api/audit"), Role::Operator,
               [verdicts](const HttpRequest&, Reply reply) { verdicts->answer(std::move(reply)); });
    // The entries query is parsed and refused when bad, then read on a pool connection.
    router.add(Method::Get, QStringLiteral("/api/audit/entries"), Role::Operator,
               [ctx](const HttpRequest& request, Reply reply) {
                   const auto ask = readAuditAsk(request.query);
                   if (auto* refusal = std::get_if<Refusal>(&ask))
                       return refuse(reply, *refusal);
                   answerFromPool(*ctx, std::move(reply),
                                  [a = std::get<AuditAsk>(ask)](db::DbConnection& conn) {
                                      return readAuditEntries(conn, a);
                                  });
               });
    // The list of actions is built without the database.
    router.add(Method::Get, QStringLiteral("/api/audit/actions"), Role::Operator,
               [](const HttpRequest&, Reply reply) { reply.json(200, QJsonDocument(auditActionsJson())); });
    return feed;
}

} // namespace station
