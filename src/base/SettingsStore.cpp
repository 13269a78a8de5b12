/*
 * Reads and writes an INI-style file by parsing it whole into sections of key/value entries on
 * every call. A read returns the last matching entry. A write loads the file, changes or adds one
 * entry, then writes every section out again and replaces the file through QSaveFile. Values that
 * would not survive the one-line format are written quoted with backslash escapes and unquoted
 * again on load.
 */
#include "base/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <utility>
#include <vector>

namespace base {

namespace {

struct Entry {
    QString key;
    QString value;
};
struct Section {
    QString name;
    std::vector<Entry> entries;
};
using Document = std::vector<Section>;

// A value with blanks at either end or with quotes or escapes is written between quotes.
QString quoted(const QString& value) {
    // Plain means no blanks at either end, no leading quote and no line break. So " a" is written
    // quoted, while a quote in the middle, as in ab"c, stays unquoted.
    const bool plain = value == value.trimmed() && !value.startsWith(u'"') && !value.contains(u'\n') &&
                       !value.contains(u'\r');
    if (plain)
        return value;
    QString text = QStringLiteral("\"");
    for (QChar c : value) {
        if (c == u'"' || c == u'\\')
            text += u'\\';
        if (c == u'\n')
            text += QStringLiteral("\\n");
        else if (c == u'\r')
            text += QStringLiteral("\\r");
        else
            text += c;
    }
    return text + u'"';
}

QString unquoted(const QString& raw) {
    const QString text = raw.trimmed();
    // Only text that both starts and ends with a quote is unescaped. After a backslash, n and r
    // give line breaks and any other character is kept as itself, so \" gives a quote.
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return text;
    QString value;
    for (qsizetype i = 1; i < text.size() - 1; ++i) {
        QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size() - 1) {
            c = text[++i];
            if (c == u'n')
                c = u'\n';
            else if (c == u'r')
                c = u'\r';
        }
        value += c;
    }
    return value;
}

Document load(const QString& path) {
    Document document;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return document;
    const QString text = QString::fromUtf8(file.readAll());
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        // Comment lines are not kept in the parsed document, so the next WriteSetting drops them
        // from the file.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            document.push_back({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // A line with no '=', with an empty key, or with a key before any section header is
        // ignored.
        if (eq <= 0 || document.empty())
            continue;
        document.back().entries.push_back({line.left(eq).trimmed(), unquoted(line.mid(eq + 1))});
    }
    return document;
}

} // namespace

SettingsStore::SettingsStore(QString filePath)
    : filePath_(std::move(filePath)) {}

QString SettingsStore::defaultPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/valcorin-server/settings.ini");
}

QString SettingsStore::ReadSetting(const QString& section, const QString& key,
                                   const QString& defaultValue) const {
    // Every section with this name is searched, so a key repeated across duplicate sections also
    // resolves to its last occurrence.
    const Document document = load(filePath_);
    // The last occurrence wins, as when a hand-edited file repeats a key.
    const Entry* found = nullptr;
    for (const Section& s : document) {
        if (s.name != section)
            continue;
        for (const Entry& e : s.entries) {
            if (e.key == key)
                found = &e;
        }
    }
    return found ? found->value : defaultValue;
}

bool SettingsStore::WriteSetting(const QString& section, const QString& key, const QString& value) {
    Document document = load(filePath_);
    Section* target = nullptr;
    // When a section name repeats, the last one is written to, and every entry in it with the key
    // takes the new value.
    for (Section& s : document) {
        if (s.name == section)
            target = &s;
    }
    if (target == nullptr) {
        document.push_back({section, {}});
        target = &document.back();
    }
    bool replaced = false;
    for (Entry& e : target->entries) {
        if (e.key == key) {
            e.value = value;
            replaced = true;
        }
    }
    if (!replaced)
        target->entries.push_back({key, value});

    QString text;
    for (const Section& s : document) {
        text += u'[' + s.name + QStringLiteral("]\n");
        for (const Entry& e : s.entries)
            text += e.key + u'=' + quoted(e.value) + u'\n';
        text += u'\n';
    }
    // The directory is created first so that a first write to a new location can succeed.
    // QSaveFile replaces the target only on a successful commit; a failed open or commit returns
    // false.
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace base
