#include "station/http/StaticFiles.h"

#include <QFile>
#include <QFileInfo>

namespace station {

namespace {

constexpr struct {
    const char* suffix;
    const char* type;
} ContentTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"map", "application/json; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"txt", "text/plain; charset=utf-8"},
};

std::optional<StaticFile> load(const QString& resource) {
    QFile file(resource);
    if (QFileInfo(resource).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray type = "application/octet-stream";
    const QString suffix = QFileInfo(resource).suffix().toLower();
    for (const auto& c : ContentTypes) {
        if (suffix == QLatin1String(c.suffix))
            type = c.type;
    }
    return StaticFile{type, file.readAll()};
}

} // namespace

std::optional<StaticFile> FindStaticFile(const QString& path) {
    // The front end is one page with its routes after the "#": "/" is the page, and every other
    // path names one of its files exactly (no empty, "." or ".." segment, no "\\"), or nothing.
    if (path == QLatin1String("/"))
        return load(QStringLiteral(":/web/index.html"));
    const QStringList segments = path.split(u'/');
    if (segments.size() < 2 || !segments.first().isEmpty())
        return std::nullopt;
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QString& s = segments[i];
        if (s.isEmpty() || s == QLatin1String("..") || s == QLatin1String(".") || s.contains(u'\\'))
            return std::nullopt;
    }
    return load(QStringLiteral(":/web") + path);
}

} // namespace station
