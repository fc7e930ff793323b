#include "library/folders/StorageRoot.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <mutex>
#include <pwd.h>
#include <string>
#include <unistd.h>

QString StorageRoot::kivosFolder() const
{
    return QDir(movies).filePath(kivosFolderName);
}

StorageRoot StorageRoot::direct(const QString& home)
{
    QStringList reported;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty())
        reported << QDir::cleanPath(videos);
    return direct(home, reported);
}

StorageRoot StorageRoot::direct(const QString& home, const QStringList& userMoviesFolders)
{
    StorageRoot root;
    if (!userMoviesFolders.isEmpty()) {
        root.movies = userMoviesFolders.first();
    } else {
        platform::log::write(
            QStringLiteral("Kivo: this computer reported no Videos folder in the user domain, so Kivo is filing kivos "
                           "under %1/Videos instead. Nothing was moved; if kivos are missing from the library they "
                           "are still in the folder they were recorded into.")
                .arg(home));
        root.movies = QDir::cleanPath(home + QStringLiteral("/Videos"));
    }
    root.kivosFolderName = QStringLiteral("Kivo");
    return root;
}

std::optional<QString> StorageRoot::realHome()
{
    static std::once_flag once;
    static std::optional<QString> home;
    std::call_once(once, [] {
        const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buffer(suggested > 0 ? size_t(suggested) : size_t(16384), '\0');
        passwd entry {};
        passwd* found = nullptr;
        while (
            getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        if (found && found->pw_dir && found->pw_dir[0] != '\0')
            home = QDir::cleanPath(QFile::decodeName(found->pw_dir));
    });
    return home;
}

namespace
{

// The path with every symbolic link that exists along it resolved, and "." and
// ".." folded; the missing tail of a path that does not exist (yet) is kept as written.
QString resolved(const QString& path)
{
    QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QStringList missing;
    QString probe = clean;
    while (true) {
        const QString canonical = QFileInfo(probe).canonicalFilePath();
        if (!canonical.isEmpty()) {
            QString result = canonical;
            for (auto it = missing.crbegin(); it != missing.crend(); ++it)
                result = QDir::cleanPath(result + QLatin1Char('/') + *it);
            return result;
        }
        const int slash = probe.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return clean;
        missing << probe.mid(slash + 1);
        probe = probe.left(slash);
    }
}

} // namespace

QString StorageRoot::readablePath(const QString& path, const std::optional<QString>& home)
{
    const QString p = resolved(path);
    if (!home)
        return p;
    const QString h = resolved(*home);
    if (p == h)
        return QStringLiteral("~");
    if (h != QLatin1String("/") && p.startsWith(h + QLatin1Char('/')))
        return QLatin1Char('~') + p.mid(h.size());
    return p;
}

QString StorageRoot::crumb(const QString& path)
{
    // The home Kivo's folders are filed under: the process's HOME (the Videos folder is
    // HOME's), which a person can point elsewhere than the account's home.
    const QString home = qEnvironmentVariableIsEmpty("HOME") ? realHome().value_or(QDir::homePath()) : QDir::homePath();
    const QString readable = readablePath(path, home);
    if (!readable.startsWith(QLatin1String("~/")))
        return readable;
    return readable.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QStringLiteral(" › "));
}
