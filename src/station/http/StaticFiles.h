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

// The file for a decoded path: "/" is index.html (the front end's pages are routes after the "#"),
// any other path a file of the front end exactly as named. Nothing for a path that names no file
// (or leaves :/web/): the station answers 404, never the page in place of a file.
std::optional<StaticFile> FindStaticFile(const QString& path);

} // namespace station
