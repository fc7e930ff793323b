#include "library/KivosFolderMove.h"

#include "platform/text/SystemError.h"

#include "library/folders/KivoIdentity.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

bool isLink(const QString& path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool leadsTo(const QString& a, const QString& b)
{
    return resolved(a) == resolved(b);
}

std::optional<QString> destination(const QString& link)
{
    const QByteArray native = QFile::encodeName(link);
    char buffer[4096];
    const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer);
    if (n < 0 || size_t(n) >= sizeof buffer)
        return std::nullopt;
    return QFile::decodeName(QByteArray(buffer, n));
}

// Names a folder holds, apart from the finder-style leftovers that carry nothing.
std::optional<QStringList> contentNames(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (names.isEmpty() && ::access(QFile::encodeName(folder).constData(), R_OK | X_OK) != 0)
        return std::nullopt;
    names.removeAll(QStringLiteral(".DS_Store"));
    return names;
}

bool isEmptyFolder(const QString& folder)
{
    const auto names = contentNames(folder);
    return names && names->isEmpty();
}

QString describe(int code)
{
    return SystemError::text(code);
}

// Adds `name` to the folder's .hidden list, the desktop's way of hiding one entry.
bool hide(const QString& folder, const QString& name)
{
    const QString list = folder + QStringLiteral("/.hidden");
    QByteArray bytes;
    if (QFileInfo::exists(list)) {
        const auto read = platform::files::readWhole(list);
        if (!read)
            return false;
        bytes = *read;
    }
    if (bytes.split('\n').contains(QFile::encodeName(name)))
        return true;
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    bytes.append(QFile::encodeName(name) + '\n');
    return platform::files::writeAtomically(list, bytes).has_value();
}

// An item that could not be moved: why, and what of it is left in the folder it was
// going to (paths relative to that folder), none when the item is whole where it was.
struct ItemFailure {
    platform::files::FileError error;
    QStringList stayed;
};

// As the files layer words its own: "Could not copy /a/b: No space left on device."
platform::files::FileError fileError(int code, const QString& what, const QString& path)
{
    return platform::files::FileError { code, QStringLiteral("%1 %2: %3.").arg(what, path, describe(code)) };
}

// One entry of a copy across file systems, in the order it was made: a folder
// before what it holds.
struct CopiedEntry {
    QString from;
    QString to;
    QString relative; // to the item's folder, for naming what stayed
    bool folder = false;
    mode_t mode = 0; // a folder's, given once all it holds is in it
};

bool lexists(const QString& path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Copies one entry and, for a folder, all it holds; each made entry is appended to
// `made`, so that a failure can take exactly those away again.
platform::files::Result<void> copyEntry(
    const QString& from, const QString& to, const QString& relative, std::vector<CopiedEntry>& made)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0)
        return std::unexpected(fileError(errno, QStringLiteral("Could not copy"), from));
    if (S_ISLNK(st.st_mode)) {
        if (platform::files::injectedFailure(to) != 0 || !QFile::link(QFileInfo(from).symLinkTarget(), to))
            return std::unexpected(fileError(EIO, QStringLiteral("Could not copy"), from));
        made.push_back({ from, to, relative, false, 0 });
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        if (const int code = platform::files::injectedFailure(to))
            return std::unexpected(fileError(code, QStringLiteral("Could not create"), to));
        // Writable by its owner until it is filled; the folder's own mode comes at the end.
        if (::mkdir(QFile::encodeName(to).constData(), 0700) != 0)
            return std::unexpected(fileError(errno, QStringLiteral("Could not create"), to));
        made.push_back({ from, to, relative, true, mode_t(st.st_mode & 07777) });
        QStringList names
            = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            if (auto inner = copyEntry(from + u'/' + name, to + u'/' + name, relative + u'/' + name, made); !inner)
                return inner;
        }
        return {};
    }
    if (auto copied = platform::files::copyNew(from, to); !copied)
        return copied;
    made.push_back({ from, to, relative, false, 0 });
    return {};
}

// Removes one entry of a copy: a file or link, or a folder once it is empty.
platform::files::Result<void> removeEntry(const QString& path, bool folder)
{
    if (!folder)
        return platform::files::removeFile(path);
    if (const int code = platform::files::injectedFailure(path))
        return std::unexpected(fileError(code, QStringLiteral("Could not remove"), path));
    if (::rmdir(QFile::encodeName(path).constData()) != 0)
        return std::unexpected(fileError(errno, QStringLiteral("Could not remove"), path));
    return {};
}

// Gives the copied folders their modes, deepest first, so that a folder that may
// not be written to is filled before it is closed.
void settleFolders(const std::vector<CopiedEntry>& made, bool copies)
{
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        if (it->folder)
            ::chmod(QFile::encodeName(copies ? it->to : it->from).constData(), it->mode);
    }
}

// Takes a copy away again, what it holds first; returns what could not go.
QStringList removeCopies(const std::vector<CopiedEntry>& made, const QStringList& keep = {})
{
    for (const CopiedEntry& entry : made) {
        if (entry.folder)
            ::chmod(QFile::encodeName(entry.to).constData(), 0700);
    }
    QStringList stayed;
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        if (keep.contains(it->relative))
            continue;
        if (!removeEntry(it->to, it->folder) && !it->folder)
            stayed.prepend(it->relative);
    }
    return stayed;
}

// One move. Across file systems the whole item is copied first and the original
// removed only once the copy is whole, so that a failure while copying (a full disk)
// leaves the item where it was; a failure while removing puts back what went.
std::expected<void, ItemFailure> moveItem(const QString& from, const QString& to)
{
    auto moved = platform::files::moveNoReplace(from, to);
    if (moved)
        return {};
    if (moved.error().code != EXDEV)
        return std::unexpected(ItemFailure { moved.error(), {} });
    if (lexists(to))
        return std::unexpected(ItemFailure { fileError(EEXIST, QStringLiteral("Could not move"), from), {} });
    const QString name = QFileInfo(from).fileName();
    std::vector<CopiedEntry> made;
    if (auto copied = copyEntry(from, to, name, made); !copied)
        return std::unexpected(ItemFailure { copied.error(), removeCopies(made) });
    settleFolders(made, true);
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        auto removed = removeEntry(it->from, it->folder);
        if (removed)
            continue;
        // The original is partly gone: what went comes back from the copy, folders
        // first, and the copy goes again.
        QStringList stayed;
        for (const CopiedEntry& entry : made) {
            if (lexists(entry.from))
                continue;
            bool back = false;
            if (entry.folder) {
                back = ::mkdir(QFile::encodeName(entry.from).constData(), 0700) == 0;
            } else {
                std::vector<CopiedEntry> again;
                back = copyEntry(entry.to, entry.from, entry.relative, again).has_value();
            }
            if (!back)
                stayed.append(entry.relative);
        }
        settleFolders(made, false);
        const QStringList left = removeCopies(made, stayed);
        return std::unexpected(ItemFailure { removed.error(), stayed + left });
    }
    return {};
}

// The creation dates of the kivo movies about to move, by name. The library takes a
// movie created well after its id was minted for one renamed by hand; a copy to another
// disk gives the movie a new creation date, so its id has to follow.
class MovieBirths
{
public:
    void note(const QString& folder, const QString& name)
    {
        if (!name.endsWith(QStringLiteral(".mov")) || births_.contains(name))
            return;
        const QFileInfo movie(folder + u'/' + name);
        if (movie.isFile() && !movie.isSymLink() && movie.birthTime().isValid())
            births_.emplace(name, movie.birthTime());
    }

    // Moves each moved movie's minting date on by as much as its creation date moved
    // (in whole seconds, never less), wherever the movie ended up, so that the id keeps
    // the distance to its movie it had: a right id stays right, one that looked renamed
    // by hand still does.
    void carryIdentities(const QStringList& folders) const
    {
        for (const auto& [name, before] : births_) {
            for (const QString& folder : folders) {
                const QFileInfo movie(folder + u'/' + name);
                if (!movie.isFile())
                    continue;
                const QDateTime after = movie.birthTime();
                const qint64 moved = after.isValid() ? before.msecsTo(after) : 0;
                if (moved > 0)
                    carry(folder, name.chopped(4), qint64(std::ceil(double(moved) / 1000)));
                break;
            }
        }
    }

private:
    static void carry(const QString& folder, const QString& base, qint64 seconds)
    {
        const KivoIdentity::Reading reading = KivoIdentity::read(base, folder);
        if (reading.kind != KivoIdentity::Reading::Kind::identity)
            return;
        const KivoIdentity carried { reading.uuid, reading.mintedAt.addSecs(seconds) };
        if (auto written = carried.write(folder + u'/' + base + QStringLiteral(".mov")); !written)
            platform::log::write(QStringLiteral("Kivo: the id of “%1” could not be brought up to date after the move "
                                                "(%2); the library may say its movie looks renamed by hand.")
                                     .arg(base, written.error()));
    }

    std::map<QString, QDateTime> births_;
};

// Moves the named items back, last moved first; returns the names that stayed.
QStringList putBack(const QStringList& names, const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QStringList stayed;
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        if (auto moved = moveItem(from + u'/' + *it, to + u'/' + *it); !moved) {
            platform::log::write(
                QStringLiteral("Kivo: could not put “%1” back into %2: %3").arg(*it, to, moved.error().error.message));
            stayed.append(*it);
        }
    }
    return stayed;
}

} // namespace

namespace KivosFolderMove
{

Outcome run(const StorageRoot& root)
{
    const QString legacy = root.movies + QStringLiteral("/Kivos");
    const QString target = root.movies + QStringLiteral("/Kivo");
    const auto stayed = [](const QString& reason) {
        platform::log::write(QStringLiteral("Kivo: the library stays in Videos/Kivos. ") + reason);
        return Outcome::stayed(reason);
    };
    const QFileInfo legacyInfo(legacy);
    const bool link = isLink(legacy);
    if (!legacyInfo.exists() && !link)
        return Outcome::notNeeded();
    if (link) {
        if (leadsTo(legacy, target))
            return Outcome::notNeeded();
        return stayed(QStringLiteral("Videos/Kivos is a link to %1, so it was left as it is and stays the library.")
                          .arg(destination(legacy).value_or(QStringLiteral("another folder"))));
    }
    if (!legacyInfo.isDir())
        return stayed(QStringLiteral("Videos/Kivos is a file, not a folder, so Kivo did not touch it."));
    if (QFileInfo::exists(target) || isLink(target)) {
        if (!isEmptyFolder(target) || isLink(target))
            return stayed(QStringLiteral("Videos/Kivo already holds files, so the kivos in Videos/Kivos were not moved "
                                         "into it. Kivo keeps using Videos/Kivos. To use the new name, move what is in "
                                         "Videos/Kivo elsewhere and reopen Kivo."));
        // Only the leftovers that carry nothing, then the folder itself: never a recursive removal.
        QFile::remove(target + QStringLiteral("/.DS_Store"));
        if (::rmdir(QFile::encodeName(target).constData()) != 0)
            return stayed(
                QStringLiteral("An empty Videos/Kivo was in the way and could not be removed (%1). Kivo keeps "
                               "using Videos/Kivos.")
                    .arg(describe(errno)));
    }
    if (auto moved = platform::files::moveNoReplace(legacy, target); !moved)
        return stayed(QStringLiteral("Renaming Videos/Kivos to Videos/Kivo failed (%1). Nothing was moved; Kivo keeps "
                                     "using Videos/Kivos.")
                          .arg(moved.error().message));
    const bool linked = QFile::link(QStringLiteral("Kivo"), legacy);
    if (linked) {
        if (!hide(root.movies, QStringLiteral("Kivos")))
            platform::log::write(QStringLiteral("Kivo: the link Videos/Kivos -> Kivo was made but could not be hidden "
                                                "(errno %1); it shows in a file manager.")
                                     .arg(errno));
    } else {
        platform::log::write(QStringLiteral("Kivo: moved the library to Videos/Kivo, but the link back at Videos/Kivos "
                                            "could not be made (%1). Projects made before the move may not find their "
                                            "clips.")
                                 .arg(describe(errno)));
    }
    platform::log::write(QStringLiteral("Kivo: moved the library from Videos/Kivos to Videos/Kivo")
        + (linked ? QStringLiteral(" (a hidden link keeps the old path working)") : QString()) + u'.');
    return Outcome::moved(linked);
}

} // namespace KivosFolderMove

namespace KivosFolderRelocation
{

std::optional<QString> refusal(const QString& library, const QString& destination)
{
    const QString l = resolved(library);
    const QString d = resolved(destination);
    if (!QFileInfo(d).isDir())
        return QStringLiteral("That folder is not there any more. Pick it again.");
    if (d == l)
        return QStringLiteral("Your kivos are already in that folder.");
    if (d.startsWith(l + u'/'))
        return QStringLiteral("That folder is inside your kivos folder. Pick a folder outside it.");
    if (l.startsWith(d + u'/') || d == QStringLiteral("/"))
        return QStringLiteral("That folder holds your kivos folder. Pick an empty folder instead.");
    const auto names = contentNames(d);
    if (!names)
        return QStringLiteral(
            "Kivo cannot read that folder. Pick another one, or check its permissions in a file manager.");
    if (!names->isEmpty())
        return QStringLiteral(
            "That folder already has files in it. Pick an empty folder, or make a new one in the picker.");
    if (::access(QFile::encodeName(d).constData(), W_OK) != 0)
        return QStringLiteral("Kivo cannot write to that folder. Pick another one.");
    return std::nullopt;
}

std::expected<int, Failure> move(const QString& library, const QString& destination, const Progress& progress)
{
    if (const auto sentence = refusal(library, destination))
        return std::unexpected(Failure { *sentence });
    const KivosFolderPause::Hold pause;
    const QString source = resolved(library);
    QStringList names;
    if (QFileInfo::exists(source)) {
        QDir dir(source);
        names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        if (names.isEmpty() && ::access(QFile::encodeName(source).constData(), R_OK | X_OK) != 0)
            return std::unexpected(
                Failure { QStringLiteral("Kivo could not read your kivos folder (%1). Nothing was moved.")
                              .arg(describe(errno)) });
        names.removeAll(QStringLiteral(".DS_Store"));
        std::sort(names.begin(), names.end());
    }
    const int total = int(names.size());
    QStringList moved;
    MovieBirths births;
    for (int i = 0; i < total; ++i) {
        const QString& name = names[i];
        if (progress)
            progress(i, total, name);
        births.note(source, name);
        auto done = moveItem(source + u'/' + name, destination + u'/' + name);
        if (done) {
            moved.append(name);
            continue;
        }
        // What of the failed item is left in the new folder is named with the rest.
        const QStringList stayed = putBack(moved, destination, source) + done.error().stayed;
        births.carryIdentities({ source, destination });
        return std::unexpected(
            Failure { QStringLiteral("“%1” could not be moved (%2). ").arg(name, done.error().error.message)
                + (stayed.isEmpty()
                        ? QStringLiteral("Everything moved before it was put back; your kivos are where they were.")
                        : QStringLiteral("These could not be put back and are in the new folder: %1.")
                              .arg(stayed.join(QStringLiteral(", ")))) });
    }
    if (progress)
        progress(total, total, QString());

    // The old place: a link goes; a real folder goes only once it is empty.
    std::optional<QString> problem;
    QStringList split;
    const bool wasLink = isLink(library);
    if (wasLink) {
        if (::unlink(QFile::encodeName(library).constData()) != 0)
            problem = describe(errno);
    } else if (QFileInfo::exists(library)) {
        for (const QString& leftover : { QStringLiteral(".DS_Store"), QStringLiteral(".directory") }) {
            const QFileInfo info(library + u'/' + leftover);
            if (info.isFile() && !info.isSymLink())
                QFile::remove(info.filePath());
        }
        // What arrived during the move follows the rest.
        const QStringList rest
            = QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : rest) {
            births.note(library, name);
            if (auto done = moveItem(library + u'/' + name, destination + u'/' + name); !done) {
                problem = done.error().error.message;
                split = done.error().stayed;
                break;
            }
            moved.append(name);
        }
        if (!problem && ::rmdir(QFile::encodeName(library).constData()) != 0)
            problem = describe(errno);
    }
    if (!problem && !QFile::link(QFileInfo(destination).absoluteFilePath(), library))
        problem = QStringLiteral("the link could not be made");
    if (!problem) {
        births.carryIdentities({ destination });
        platform::log::write(QStringLiteral("Kivo: moved %1 item(s) of the library to %2; Videos/Kivo links there now.")
                                 .arg(total)
                                 .arg(destination));
        return total;
    }
    if (!QFileInfo::exists(library) && !isLink(library) && !wasLink)
        QDir().mkpath(library);
    const QStringList stayed = putBack(moved, destination, source) + split;
    births.carryIdentities({ source, destination, library });
    if (QDir::cleanPath(source) != QDir::cleanPath(library) && !QFileInfo::exists(library) && !isLink(library))
        QFile::link(source, library);
    return std::unexpected(
        Failure { QStringLiteral("Kivo could not point Videos › Kivo at the new folder (%1). ").arg(*problem)
            + (stayed.isEmpty()
                    ? QStringLiteral("Your kivos were put back where they were.")
                    : QStringLiteral("These stayed in the new folder: %1.").arg(stayed.join(QStringLiteral(", ")))) });
}

} // namespace KivosFolderRelocation
