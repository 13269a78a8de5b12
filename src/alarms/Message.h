#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <utility>

// The messages that tell people of alarms, in Greek: the e-mail's subject, plain text and simple HTML,
// and the webhook's JSON with its signature. Every name and note is text: a line break never reaches
// a header, markup is escaped in the HTML, and JSON is written by a JSON writer.
namespace alarms {

// An alarm as a message tells of it.
struct AlarmView {
    qint64 id = 0; // 0: an alarm not stored (the database's)
    QString key;
    QString kind;
    QString state;
    QString serial; // empty: an alarm of no system
    QString system; // the system's name
    std::optional<int> point;
    QString pointName;                // "4. ΘΑΛΑΜΟΣ 1", "Τροφοδοσία 1"
    QString text;                     // the alarm in words when it became active (AL_Text)
    QString value;                    // the last value, in words with its unit (AL_Value)
    QString unit;                     // the sensor's unit, empty for none
    QDateTime activeSince, clearedAt; // UTC
};

// One line of a message: an alarm and what the recipient is told of it (notice::Active …).
struct MessageLine {
    AlarmView alarm;
    QString event;
};

struct MessageInput {
    QString key;                                  // the message's key: the webhook's id and idempotency key
    QString recipient;                            // the recipient's name
    QString stationUrl;                           // [Alarms] StationUrl; empty: no links
    QDateTime created;                            // UTC
    QTimeZone zone = QTimeZone::systemTimeZone(); // the site's clock, for the times shown
    QList<MessageLine> lines;
};

struct Message {
    QString subject;
    QString text;
    QString html;
    QByteArray payload; // the webhook's JSON
};

// At most this many alarms are listed one by one; the rest are counted by kind and by system.
inline constexpr int ListedAlarms = 50;

Message ComposeAlarms(const MessageInput& input);
// A test message to one recipient (the lines are not read).
Message ComposeTest(const MessageInput& input);

// The link to an alarm on the station (StationUrl + "#/alarms?id=N"; the list for id 0); empty
// without a station URL.
QString AlarmUrl(const QString& stationUrl, qint64 id);

// A text on one line: every control character (CR, LF, tab …) a blank.
QString OneLine(const QString& text);
// A header's text: as it is when it is printable ASCII, else RFC 2047 encoded words (UTF-8, base64),
// on one line, split between characters.
QByteArray HeaderText(const QString& text);
// "Name <address>" for a header, the name encoded where needed.
QByteArray Mailbox(const QString& name, const QString& address);
// A mail address the envelope and a header may carry: local@domain, no blanks, controls, angle
// brackets, commas or quotes, at most 254 characters.
bool MailAddressValid(const QString& address);
// "VALCORIN <valcorin@example.org>", or an address alone: the name and the address.
std::pair<QString, QString> SplitMailbox(const QString& mailbox);

// The headers of an e-mail, each a whole line without its end.
struct MailHeaderInput {
    QString fromName, fromAddress;
    QString toName, toAddress;
    QString subject;
    QString key;    // the message's key: its Message-ID
    QDateTime date; // UTC
};
QList<QByteArray> MailHeaders(const MailHeaderInput& input);

// The webhook's signature: "sha256=" and the hexadecimal HMAC-SHA256 of "<timestamp>.<body>" with the
// recipient's secret.
QByteArray Signature(const QByteArray& secret, qint64 timestamp, const QByteArray& body);
QByteArray HmacSha256Hex(const QByteArray& key, const QByteArray& data);

} // namespace alarms
