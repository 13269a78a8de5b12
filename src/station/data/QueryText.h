#pragma once

#include <QString>
#include <QUrlQuery>

namespace station::data {

// A parameter of a request's query as text: percent-escapes decoded and, as a browser's form encodes
// a blank, "+" read as a blank ("VCT+00903" is the serial number "VCT 00903"; a "+" of the text
// itself comes as "%2B"). Empty when the parameter is missing.
QString queryText(const QUrlQuery& query, const QString& name);

} // namespace station::data
