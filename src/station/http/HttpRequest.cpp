/*
 * Reads the parts of a request: a header by case-insensitive name, a cookie from the Cookie
 * headers, a decoded query value and a JSON object body. FormQuery rewrites "+" before QUrlQuery
 * parses the query.
 */
#include "station/http/HttpRequest.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace station {

QByteArray HttpRequest::header(const QByteArray& name) const {
    // With the same header given twice, the first one wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray HttpRequest::cookie(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        // Every Cookie header is searched, its pairs split on ";" and trimmed, and the name
        // compared with case; "a=1; b=2" gives "2" for b, and eq > 0 skips a pair with no name.
        for (const QByteArray& pair : value.split(';')) {
            const QByteArray p = pair.trimmed();
            const qsizetype eq = p.indexOf('=');
            if (eq > 0 && p.left(eq) == name)
                return p.mid(eq + 1);
        }
    }
    return {};
}

QString HttpRequest::queryValue(const QString& name) const {
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

std::optional<QJsonObject> HttpRequest::jsonObject(QString* reason) const {
    QJsonParseError error;
    // An empty body is a parse error here, so it too gives nothing.
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        *reason = QStringLiteral("body is not JSON: ") + error.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        *reason = QStringLiteral("body is not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

QUrlQuery FormQuery(const QUrl& url) {
    // In the fully encoded query a "+" of the text is already %2B, so only blanks are "+": "a+b"
    // becomes "a%20b".
    return QUrlQuery(url.query(QUrl::FullyEncoded).replace(u'+', QLatin1String("%20")));
}

} // namespace station
