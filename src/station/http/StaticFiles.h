#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace station {

// The built front end, from the program's resources under :/web/.
struct StaticFile {
    QByteArray contentType;
    QByteArray content;
};

// The file for a decoded path: "/" is index.html; the front end finds its own pages, so a path
// without a dot in its last segment that names no file is index.html too. Nothing for a path that
// names no file (or leaves :/web/).
std::optional<StaticFile> FindStaticFile(const QString& path);

} // namespace station
