#include "share/ShareEngine.h"

#include "library/folders/StorageRoot.h"
#include "platform/files/FolderCare.h"
#include "render/StagingEnginePublish.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <unistd.h>

namespace
{

constexpr double kCopiesLifetime = 604800; // a week
constexpr double kPartialLifetime = 3600; // an hour
const QString kPartialPrefix = QStringLiteral(".kivo-partial-");

QString eightCharacters()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
}

// Seconds from the entry's last change to `now`; 0 (new) when it cannot be read.
double age(const platform::files::EntryFacts& facts, const QDateTime& now)
{
    if (!facts.modified)
        return 0;
    return double(now.toMSecsSinceEpoch() - facts.modified->toMSecsSinceEpoch()) / 1000.0;
}

QStringList components(const QString& path)
{
    QStringList parts = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path))
                            .split(u'/', Qt::SkipEmptyParts);
    return parts;
}

} // namespace

QString ShareEngine::copiesFolder(const std::optional<QString>& caches, const QString& temporary)
{
    if (caches && !caches->isEmpty())
        return QDir(*caches).filePath(QStringLiteral("Kivo Copies"));
    // The temporary folder is shared by every user: a fixed name there could be made
    // or linked first by someone else, who would then receive the copies.
    const QString name = QStringLiteral("Kivo Copies-%1").arg(::geteuid());
    const auto folder = platform::files::privateFolder(temporary, name);
    // No folder of our own: nothing, so that the share fails rather than writes elsewhere.
    return folder ? *folder : QString();
}

QString ShareEngine::defaultCopiesFolder()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return copiesFolder(caches.isEmpty() ? std::nullopt : std::optional(caches), QDir::tempPath());
}

void ShareEngine::sweepOldCopies(const QString& folder, const QDateTime& now)
{
    const auto names = platform::files::listNames(folder);
    if (!names)
        return;
    for (const QString& name : *names) {
        const QString url = QDir(folder).filePath(name);
        const auto facts = platform::files::entryFacts(url);
        if (facts && age(*facts, now) > kCopiesLifetime)
            (void)platform::files::removeNoFollow(url);
    }
}

void ShareEngine::sweepStalePartials(const QString& folder, const QDateTime& now)
{
    const auto names = platform::files::listNames(folder);
    if (!names)
        return;
    for (const QString& name : *names) {
        if (!name.startsWith(kPartialPrefix))
            continue;
        const QString url = QDir(folder).filePath(name);
        const auto facts = platform::files::entryFacts(url);
        // The person's folder: only a plain file we could have left is ours to remove.
        if (facts && facts->type == platform::files::EntryFacts::Type::regular && age(*facts, now) > kPartialLifetime)
            (void)platform::files::removeNoFollow(url);
    }
}

std::expected<void, QString> ShareEngine::keepAsLastShare(const QString& finished, const QString& raw)
{
    const QString target = platform::files::sidecarPath(raw, QStringLiteral("staged.mov"));
    const QString temporary = StagingEngine::partialURL(target, QStringLiteral("partial"));
    std::expected<void, QString> result;
    if (const auto copied = platform::files::copyExclusive(finished, temporary); !copied)
        result = std::unexpected(copied.error().message);
    else if (const auto published = StagingEngine::publish(temporary, target); !published)
        result = std::unexpected(StagingEngine::describe(published.error()));
    (void)platform::files::removeFile(temporary);
    return result;
}

QString ShareEngine::place(const QString& url)
{
    QStringList homes;
    homes << StorageRoot::realHome().value_or(QDir::homePath());
    if (const QByteArray home = qgetenv("HOME"); !home.isEmpty())
        homes << QFile::decodeName(home);
    homes << QDir::homePath();
    return place(url, homes);
}

QString ShareEngine::place(const QString& url, const QStringList& homes)
{
    QStringList path = components(url);
    qsizetype best = 0;
    for (const QString& home : homes) {
        const QStringList candidate = components(home);
        if (candidate.isEmpty() || candidate.size() > path.size() || candidate.size() <= best)
            continue;
        if (std::equal(candidate.begin(), candidate.end(), path.begin()))
            best = candidate.size();
    }
    path = path.mid(best);
    if (path.size() > 3)
        path = path.mid(path.size() - 3);
    return path.join(QStringLiteral(" \u203A "));
}

QString ShareEngine::uniqueURL(const QString& url)
{
    const auto taken = [](const QString& path) { return platform::files::entryFacts(path).has_value(); };
    if (!taken(url))
        return url;
    const QFileInfo info(url);
    const QString base = info.completeBaseName();
    const QString extension = info.suffix();
    for (int n = 2;; ++n) {
        const QString name = extension.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(n)
                                                 : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
        const QString candidate = info.dir().filePath(name);
        if (!taken(candidate))
            return candidate;
    }
}

QString ShareEngine::partialURL(const QString& finalURL)
{
    const QFileInfo info(finalURL);
    return info.dir().filePath(kPartialPrefix + eightCharacters() + u'-' + info.fileName());
}
