#pragma once

#include "station/alarms/NotifyStore.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

// Sends messages: e-mail through libcurl's SMTP (STARTTLS required on smtp://, TLS from the start on
// smtps://, AUTH with the site's user, MIME multipart/alternative of plain text and HTML), webhooks
// through libcurl's HTTP (a signed POST of the JSON). Several transfers run at once, on the thread that
// calls run(); never inside a transaction and never on the station's event loop.
namespace station::notify {

struct SenderOptions {
    QString smtpUrl;
    QString smtpUser;
    QString smtpPasswordFile;
    QString smtpFrom;
    QString smtpCaFile;
    QString webhookCaFile;
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(15)};
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(60)};
};

// libcurl's failure in Greek, with what libcurl or the other end said after it.
QString TransferFailure(int curlCode, const QString& detail);

class NotifySender {
public:
    explicit NotifySender(SenderOptions options);
    ~NotifySender(); // transfers still running are dropped
    NotifySender(const NotifySender&) = delete;
    NotifySender& operator=(const NotifySender&) = delete;

    // Starts sending a message; its outcome comes out of run().
    void start(const Outgoing& message, const QDateTime& now);
    // Lets the transfers run for at most `wait` (less when one ends or wake() is called); the messages
    // whose transfer ended, with how.
    QList<std::pair<Outgoing, Outcome>> run(std::chrono::milliseconds wait);
    // Ends a wait of run() now. The one call that may come from another thread.
    void wake();
    int running() const { return int(transfers_.size()); }
    // The keys of the messages being sent.
    QSet<QString> busy() const;

private:
    struct Transfer;
    std::optional<QString> prepareEmail(Transfer& t, const QDateTime& now);
    std::optional<QString> prepareWebhook(Transfer& t, const QDateTime& now);
    void collect(QList<std::pair<Outgoing, Outcome>>& done);

    SenderOptions options_;
    void* multi_ = nullptr; // CURLM
    std::vector<std::unique_ptr<Transfer>> transfers_;
    QList<std::pair<Outgoing, Outcome>> refused_; // ended before a transfer began
};

} // namespace station::notify
