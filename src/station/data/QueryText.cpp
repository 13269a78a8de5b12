#include "station/data/QueryText.h"

#include <QUrl>

namespace station::data {

QString queryText(const QUrlQuery& query, const QString& name) {
    // Still encoded, a "+" of the text is "%2B": only the form's blanks are left as "+".
    QString encoded = query.queryItemValue(name, QUrl::FullyEncoded);
    encoded.replace(u'+', QStringLiteral("%20"));
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

} // namespace station::data
