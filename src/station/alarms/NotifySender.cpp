/*
 * Turns each Outgoing message into a libcurl easy transfer and drives them all through one multi
 * handle. start() refuses a message whose recipient is gone, disabled or without an address, or
 * whose preparation fails, and queues that outcome in refused_. Otherwise it sets the options both
 * channels share, and prepareEmail or prepareWebhook adds the channel's own before the Transfer
 * joins transfers_ and the multi handle. run() hands back the refused outcomes and those collect()
 * reads from finished transfers, each of which is then removed and freed. Every list, body and
 * buffer libcurl reads or writes during a transfer lives in its Transfer, so each Transfer must
 * stay alive while its easy handle is in the multi handle.
 */
#include "station/alarms/NotifySender.h"

#include "alarms/Message.h"
#include "station/Reasons.h"
#include "station/alarms/NotifyTexts.h"

#include <QFile>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace station::notify {

namespace {

// What a webhook receiver answered, kept for the error: its start is enough.
constexpr qsizetype KeptAnswer = 300;

// curl_global_init must run once per process before any handle is made; call_once keeps several
// senders, possibly on several threads, from running it twice.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Maps the libcurl result codes an administrator can act on to a Greek sentence; every other code
// gets the generic sentence, and TransferFailure adds libcurl's own detail after it.
QString failureWords(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Η διεύθυνση του διακομιστή δεν είναι σωστή");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Το όνομα του διακομιστή δεν βρέθηκε");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Ο διακομιστής δεν δέχεται συνδέσεις");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Ο διακομιστής δεν απάντησε εγκαίρως");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("Η σύνδεση TLS με τον διακομιστή απέτυχε");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Το πιστοποιητικό του διακομιστή δεν είναι έμπιστο");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("Το αρχείο της αρχής πιστοποίησης δεν διαβάζεται");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("Ο διακομιστής αλληλογραφίας δεν προσφέρει STARTTLS");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral(
            "Ο διακομιστής αλληλογραφίας δεν δέχτηκε το όνομα χρήστη ή τον κωδικό πρόσβασης");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("Η σύνδεση με τον διακομιστή διακόπηκε ή η αποστολή απορρίφθηκε");
    default:
        return QStringLiteral("Η αποστολή απέτυχε");
    }
}

// curl_slist_append returns null on failure and leaves the list as it was; returning the old list
// then keeps the lines already added, so a failed append drops only this line.
curl_slist* append(curl_slist* list, const QByteArray& line) {
    curl_slist* next = curl_slist_append(list, line.constData());
    return next ? next : list;
}

// Write callback for a webhook's response body. It keeps only the first KeptAnswer bytes but
// always reports the whole chunk as taken, since returning less makes libcurl end the transfer
// with an error. For example, with 250 bytes kept and a 100-byte chunk, 50 bytes are appended and
// 100 is returned.
size_t keepAnswer(char* data, size_t size, size_t count, void* target) {
    auto* answer = static_cast<QByteArray*>(target);
    const size_t bytes = size * count;
    if (answer->size() < KeptAnswer)
        answer->append(data, qsizetype(std::min<size_t>(bytes, size_t(KeptAnswer - answer->size()))));
    return bytes;
}

// The password of the mail server: the first line of its file.
std::optional<QString> readPassword(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // When FileReason gives no reason for the path, the file's own error string is used
        // instead.
        const QString reason = FileReason(path);
        *error = QStringLiteral("Ο κωδικός του διακομιστή αλληλογραφίας δεν διαβάζεται από το αρχείο %1: %2")
                     .arg(path, reason.isEmpty() ? OsReasonOf(file.errorString()) : reason);
        return std::nullopt;
    }
    // Only the first line counts, and trimming removes its line end; an empty file gives an empty
    // password, not a failure.
    return QString::fromUtf8(file.readLine()).trimmed();
}

} // namespace

// The detail is reduced to one trimmed line and put in parentheses after the words. An empty
// detail leaves the words alone.
QString TransferFailure(int curlCode, const QString& detail) {
    const QString words = failureWords(CURLcode(curlCode));
    return detail.isEmpty() ? words : QStringLiteral("%1 (%2)").arg(words, alarms::OneLine(detail).trimmed());
}

// One transfer and everything libcurl reads from while it runs.
struct NotifySender::Transfer {
    Outgoing message;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* recipients = nullptr;
    curl_mime* mime = nullptr;
    QByteArray body;
    QByteArray answer;
    // libcurl writes its own description of a failure here; collect() prefers it to
    // curl_easy_strerror whenever it is not empty.
    char error[CURL_ERROR_SIZE] = {};

    // The easy handle is cleaned up before the MIME tree it was given, and it must already be out
    // of the multi handle, or never have joined it, when the Transfer is destroyed.
    ~Transfer() {
        if (easy)
            curl_easy_cleanup(easy);
        if (mime)
            curl_mime_free(mime);
        curl_slist_free_all(headers);
        curl_slist_free_all(recipients);
    }
};

NotifySender::NotifySender(SenderOptions options)
    : options_(std::move(options)) {
    globalInit();
    multi_ = curl_multi_init();
}

NotifySender::~NotifySender() {
    // Each easy handle leaves the multi handle before its Transfer frees it, and the multi handle
    // is cleaned up last; transfers still running end without any outcome.
    for (auto& t : transfers_)
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    transfers_.clear();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void NotifySender::wake() {
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

QSet<QString> NotifySender::busy() const {
    QSet<QString> keys;
    for (const auto& t : transfers_)
        keys.insert(t->message.key);
    return keys;
}

void NotifySender::start(const Outgoing& message, const QDateTime& now) {
    // A refusal waits in refused_ until the next run(). Missing or disabled recipients are final,
    // which NotifySpool::record treats as not to be retried; a failed preparation is not final.
    const auto refuse = [&](const QString& error, bool final) {
        refused_.append({message, {false, error, final}});
    };
    if (!message.recipientKnown)
        return refuse(text::RecipientGone, true);
    if (message.disabled)
        return refuse(text::RecipientDisabled, true);
    if (message.address.isEmpty())
        return refuse(text::NoAddress, true);
    auto t = std::make_unique<Transfer>();
    t->message = message;
    t->easy = curl_easy_init();
    CURL* e = t->easy;
    // CURLOPT_PRIVATE lets collect() find this Transfer again from the finished easy handle. The
    // pointer stays valid because transfers_ receives the unique_ptr, not a copy of the object.
    curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(t.get()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    // NOSIGNAL stops libcurl from using signals for its timeouts, as libcurl requires in a program
    // with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(options_.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(options_.transferTimeout.count()));
    const std::optional<QString> refusal =
        message.channel == Email ? prepareEmail(*t, now) : prepareWebhook(*t, now);
    // When preparation is refused, t and its easy handle are freed here and never join the multi
    // handle.
    if (refusal)
        return refuse(*refusal, false);
    curl_multi_add_handle(static_cast<CURLM*>(multi_), e);
    transfers_.push_back(std::move(t));
}

std::optional<QString> NotifySender::prepareEmail(Transfer& t, const QDateTime& now) {
    const auto [fromName, fromAddress] = alarms::SplitMailbox(options_.smtpFrom);
    if (options_.smtpUrl.isEmpty())
        return QStringLiteral("Δεν έχει οριστεί διακομιστής αλληλογραφίας ([Alarms] SmtpUrl)");
    if (!alarms::MailAddressValid(fromAddress))
        return QStringLiteral("Δεν έχει οριστεί σωστή διεύθυνση αποστολέα ([Alarms] SmtpFrom)");
    if (!alarms::MailAddressValid(t.message.address))
        return text::EmailField.arg(t.message.address);
    CURL* e = t.easy;
    // libcurl copies string options when they are set, so these temporary UTF-8 buffers need not
    // outlive the call. The slists and the MIME tree are kept in the Transfer because libcurl
    // keeps only pointers to them.
    curl_easy_setopt(e, CURLOPT_URL, options_.smtpUrl.toUtf8().constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // smtp:// goes on only after STARTTLS; smtps:// is TLS from the start.
    curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!options_.smtpCaFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, options_.smtpCaFile.toUtf8().constData());
    if (!options_.smtpUser.isEmpty()) {
        QString error;
        const std::optional<QString> password =
            options_.smtpPasswordFile.isEmpty() ? QString() : readPassword(options_.smtpPasswordFile, &error);
        if (!password)
            return error;
        curl_easy_setopt(e, CURLOPT_USERNAME, options_.smtpUser.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, password->toUtf8().constData());
    }
    // The envelope addresses go in angle brackets, the form that SMTP's MAIL FROM and RCPT TO
    // take.
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, ('<' + fromAddress.toUtf8() + '>').constData());
    t.recipients = append(nullptr, '<' + t.message.address.toUtf8() + '>');
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, t.recipients);
    // With MIMEPOST on an SMTP transfer, libcurl sends the CURLOPT_HTTPHEADER lines as the mail's
    // own headers.
    for (const QByteArray& h : alarms::MailHeaders({fromName, fromAddress, t.message.name, t.message.address,
                                                    t.message.subject, t.message.key, now}))
        t.headers = append(t.headers, h);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    // multipart/alternative of the plain text and the HTML, the one part of the mail.
    t.mime = curl_mime_init(e);
    // Both MIME trees are tied to this easy handle. Once curl_mime_subparts attaches alternative
    // to the outer part, the outer tree owns it, so freeing t.mime frees both.
    curl_mime* alternative = curl_mime_init(e);
    const auto addText = [alternative](const QString& content, const char* type) {
        curl_mimepart* part = curl_mime_addpart(alternative);
        const QByteArray bytes = content.toUtf8();
        // curl_mime_data copies the bytes, so the local QByteArray may go; base64 carries the
        // non-ASCII UTF-8 text intact over SMTP.
        curl_mime_data(part, bytes.constData(), size_t(bytes.size()));
        curl_mime_type(part, type);
        curl_mime_encoder(part, "base64");
    };
    addText(t.message.text, "text/plain; charset=utf-8");
    addText(t.message.html, "text/html; charset=utf-8");
    curl_mimepart* part = curl_mime_addpart(t.mime);
    curl_mime_subparts(part, alternative);
    curl_mime_type(part, "multipart/alternative");
    curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
    return std::nullopt;
}

// The body is copied into the Transfer because POSTFIELDS keeps only a pointer to it. The
// signature is made from the timestamp and this exact body, so both must be the ones sent.
std::optional<QString> NotifySender::prepareWebhook(Transfer& t, const QDateTime& now) {
    CURL* e = t.easy;
    t.body = t.message.payload;
    const qint64 timestamp = now.toSecsSinceEpoch();
    curl_easy_setopt(e, CURLOPT_URL, t.message.address.toUtf8().constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 3xx answer ends the transfer with that status and counts as
    // not sent.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    if (!options_.webhookCaFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, options_.webhookCaFile.toUtf8().constData());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.constData());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(t.body.size()));
    curl_easy_setopt(e, CURLOPT_USERAGENT, "valcorin-web/" VALCORIN_VERSION);
    // An empty Expect header stops libcurl from waiting for a 100-continue before sending the
    // body. The idempotency key is the message key, which is the same on every attempt.
    for (const QByteArray& h :
         {QByteArray("Content-Type: application/json; charset=utf-8"), QByteArray("Expect:"),
          "Idempotency-Key: " + t.message.key.toUtf8(),
          "X-Valcorin-Timestamp: " + QByteArray::number(timestamp),
          "X-Valcorin-Signature: " + alarms::Signature(t.message.secret.toUtf8(), timestamp, t.body)})
        t.headers = append(t.headers, h);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t.answer);
    return std::nullopt;
}

// Refused messages come out first, and a non-blocking perform may already finish some transfers.
// Only when nothing is done does it poll for up to wait, ending early on activity or wake(), then
// perform and collect once more. A negative wait counts as zero.
QList<std::pair<Outgoing, Outcome>> NotifySender::run(std::chrono::milliseconds wait) {
    QList<std::pair<Outgoing, Outcome>> done;
    done.swap(refused_);
    auto* multi = static_cast<CURLM*>(multi_);
    int still = 0;
    curl_multi_perform(multi, &still);
    collect(done);
    if (done.isEmpty()) {
        curl_multi_poll(multi, nullptr, 0, int(std::max<qint64>(0, wait.count())), nullptr);
        curl_multi_perform(multi, &still);
        collect(done);
    }
    return done;
}

// Reads libcurl's finished-transfer messages, turns each into an Outcome, and removes and frees
// its Transfer.
void NotifySender::collect(QList<std::pair<Outgoing, Outcome>>& done) {
    auto* multi = static_cast<CURLM*>(multi_);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        char* data = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &data);
        auto* t = reinterpret_cast<Transfer*>(data);
        const CURLcode code = m->data.result;
        Outcome o;
        // A libcurl failure becomes TransferFailure text. An SMTP transfer without error counts as
        // sent; a webhook counts as sent only with a 2xx status. For example, 204 is sent, while
        // 301 or 500 is not, and up to KeptAnswer bytes of the answer are added to the error.
        if (code != CURLE_OK) {
            o.error = TransferFailure(code, t->error[0] ? QString::fromUtf8(t->error)
                                                        : QString::fromUtf8(curl_easy_strerror(code)));
        } else if (t->message.channel == Webhook) {
            long status = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            o.sent = status >= 200 && status < 300;
            if (!o.sent)
                o.error = QStringLiteral("Ο παραλήπτης του webhook απάντησε HTTP %1").arg(status) +
                          (t->answer.trimmed().isEmpty()
                               ? QString()
                               : QStringLiteral(" (%1)").arg(
                                     alarms::OneLine(QString::fromUtf8(t->answer)).trimmed()));
        } else {
            o.sent = true;
        }
        done.append({t->message, o});
        // The handle leaves the multi handle before erase destroys the Transfer, whose destructor
        // then cleans up the easy handle.
        curl_multi_remove_handle(multi, t->easy);
        transfers_.erase(std::find_if(transfers_.begin(), transfers_.end(),
                                      [t](const std::unique_ptr<Transfer>& p) { return p.get() == t; }));
    }
}

} // namespace station::notify
