#include "library/folders/ProjectStore.h"

#include "library/folders/StorageRoot.h"
#include "platform/paths/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <vector>

namespace ProjectStore
{

namespace
{

// Only the standard hyphenated form, in either case, as the files were written.
std::optional<QUuid> strictUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return std::nullopt;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                       || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                       || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

// Names the folder's ".hidden" file lists, which file managers hide like dot files.
QSet<QString> hiddenNames(const QDir& dir)
{
    QSet<QString> names;
    QFile listed(dir.filePath(QStringLiteral(".hidden")));
    if (!listed.open(QIODevice::ReadOnly))
        return names;
    const QByteArray bytes = listed.read(1 << 20);
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.isEmpty())
            names.insert(QFile::decodeName(line));
    }
    return names;
}

// Blanks, line breaks and full stops go from both ends together, so a text made
// only of them ("..  .") leaves nothing rather than a stray full stop.
QString trimmed(const QString& text)
{
    const auto trims = [](QChar c) { return c.isSpace() || c == QLatin1Char('.'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trims(text.at(start)))
        ++start;
    while (end > start && trims(text.at(end - 1)))
        --end;
    return start == end ? QStringLiteral("no reason given") : text.mid(start, end - start);
}

} // namespace

std::expected<HeaderFile, DecodingError> HeaderFile::decode(const QByteArray& bytes)
{
    auto object = parseJSONObject(bytes);
    if (!object)
        return std::unexpected(object.error());
    HeaderFile file;
    const QJsonValue anchor = object->value(QLatin1String("anchorKivoID"));
    if (anchor.isString())
        file.header.anchorKivoID = strictUuid(anchor.toString());
    return file;
}

QString folder()
{
    const StorageRoot root = StorageRoot::direct(platform::paths::home());
    return QDir(root.movies).filePath(QStringLiteral("Kivo Projects"));
}

QStringList list(const QString& folder)
{
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir())
        return {};
    const QSet<QString> hidden = hiddenNames(dir);
    // Unsorted keeps the file system's order, which breaks ties between equal dates.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);

    struct Entry {
        QString path;
        QDateTime modified;
    };
    std::vector<Entry> projects;
    for (const QFileInfo& info : entries) {
        if (hidden.contains(info.fileName()) || info.suffix() != QLatin1String("kivoproj"))
            continue;
        projects.push_back({ dir.filePath(info.fileName()), info.lastModified() });
    }
    std::stable_sort(projects.begin(), projects.end(), [](const Entry& a, const Entry& b) {
        if (!b.modified.isValid())
            return a.modified.isValid();
        return a.modified.isValid() && a.modified > b.modified;
    });

    QStringList paths;
    paths.reserve(qsizetype(projects.size()));
    for (const Entry& entry : projects)
        paths << entry.path;
    return paths;
}

QString tidy(const DecodingError& error)
{
    switch (error.kind) {
    case DecodingError::Kind::keyNotFound:
        return trimmed(QStringLiteral("a required field (%1) is missing").arg(error.key));
    case DecodingError::Kind::typeMismatch:
    case DecodingError::Kind::valueNotFound:
    case DecodingError::Kind::dataCorrupted:
        return trimmed(error.debugDescription);
    }
    return trimmed(error.localizedDescription());
}

QString tidy(const EncodingError& error)
{
    return trimmed(error.description);
}

QString tidy(const platform::files::FileError& error)
{
    return trimmed(error.message);
}

QString tidy(const QString& description)
{
    return trimmed(description);
}

} // namespace ProjectStore
