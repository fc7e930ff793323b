#include "platform/update/ArchiveUnpacker.h"

#include "platform/libraries/Libraries.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <deque>
#include <memory>
#include <vector>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::update
{

bool staysInside(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    int depth = 0;
    for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String(".."))
            --depth;
        else if (step != QLatin1String("."))
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

namespace
{

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

QString errorOf(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unknown archive error");
}

// Whether the link `name` -> `target` leads to a place inside `root`, followed the way
// the file system will follow it: through the links already unpacked there (a link to
// "." makes "link/.." the folder above it, not the folder it sits in). A ".." after a
// step that is not unpacked yet is refused, since a later entry could make that step a
// link; so is a chain of links longer than the system follows.
bool linkStaysInside(const QString& root, const QString& name, const QString& target)
{
    constexpr int kMaxLinksFollowed = 40;
    // Longer than the system takes, it could only fail; and it bounds the walk below.
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.size() >= PATH_MAX || name.size() >= PATH_MAX)
        return false;
    struct Step {
        QString name;
        bool settled; // a real folder, or one that will be made as one
    };
    std::vector<Step> at;
    const auto pathOf = [&](const QString& next) {
        QString path = root;
        for (const Step& step : at)
            path += QLatin1Char('/') + step.name;
        return path + QLatin1Char('/') + next;
    };
    // The folders above the link are made as real folders when it is written (a link
    // in the way refuses the entry), so only the target's own steps can be unsettled.
    std::deque<QString> pending;
    const QStringList parents = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < parents.size(); ++i)
        pending.push_back(parents[i]);
    qsizetype ownSteps = qsizetype(pending.size()); // steps still to take that belong to the link's folder
    for (const QString& step : target.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        pending.push_back(step);
    int followed = 0;
    while (!pending.empty()) {
        const QString step = pending.front();
        pending.pop_front();
        const bool ofTheFolder = ownSteps > 0;
        if (ofTheFolder)
            --ownSteps;
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            if (at.empty() || !at.back().settled)
                return false;
            at.pop_back();
            continue;
        }
        const QByteArray path = QFile::encodeName(pathOf(step));
        struct stat info {
        };
        if (::lstat(path.constData(), &info) != 0) {
            at.push_back({ step, ofTheFolder });
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            at.push_back({ step, S_ISDIR(info.st_mode) });
            continue;
        }
        if (++followed > kMaxLinksFollowed)
            return false;
        QByteArray inner(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.constData(), inner.data(), size_t(inner.size()));
        if (length <= 0 || length >= inner.size() || inner.startsWith('/'))
            return false;
        inner.truncate(length);
        // The link's target replaces the step, taken from the folder the link sits in.
        const QStringList innerSteps = QFile::decodeName(inner).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (auto it = innerSteps.rbegin(); it != innerSteps.rend(); ++it)
            pending.push_front(*it);
        if (ofTheFolder)
            ownSteps += innerSteps.size();
    }
    return true;
}

} // namespace

std::optional<QString> unpackArchive(const QString& archivePath, const QString& staging)
{
    if (const auto opened = libraries::open(libraries::Library::archive); !opened)
        return opened.error();
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return QStringLiteral("the archive could not be opened: ") + errorOf(reader.get());

    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    // Entries are written under their full staging path, which is absolute, so the
    // absolute-path refusal is done on the entry's own name below instead.
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME
            | ARCHIVE_EXTRACT_NO_OVERWRITE);

    const QDir root(staging);
    int entries = 0;
    qint64 unpacked = 0;
    // Where the last entry read ended, in the unpacked stream: a tar closes with a
    // block of zeros after it, and one that stops right there was cut short.
    la_int64_t lastEntryEnd = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            constexpr la_int64_t kBlock = 512;
            const bool tar = (archive_format(reader.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
            const la_int64_t nextHeader = (lastEntryEnd + kBlock - 1) / kBlock * kBlock;
            if (tar && entries > 0 && archive_filter_bytes(reader.get(), 0) < nextHeader + kBlock)
                return QStringLiteral("the archive is cut short: it ends without the blocks that close it");
            break;
        }
        if (status < ARCHIVE_WARN)
            return QStringLiteral("the archive is damaged: ") + errorOf(reader.get());
        if (++entries > kMaxArchiveEntries)
            return QStringLiteral("the archive holds too many entries");

        const char* rawName = archive_entry_pathname(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!staysInside(name))
            return QStringLiteral("the entry \"%1\" would leave the staging folder").arg(name);
        if (archive_entry_hardlink(entry))
            return QStringLiteral("the entry \"%1\" is a hard link").arg(name);
        const mode_t type = archive_entry_filetype(entry);
        // A link already unpacked under this name may be what an earlier link was
        // checked through: replacing it would move where that link leads.
        struct stat there {
        };
        // Without a trailing "/", which would look through the link.
        if (::lstat(QFile::encodeName(QDir::cleanPath(root.filePath(name))).constData(), &there) == 0
            && S_ISLNK(there.st_mode))
            return QStringLiteral("the entry \"%1\" would replace a link of the same name").arg(name);
        if (type == AE_IFLNK) {
            const char* rawTarget = archive_entry_symlink(entry);
            const QString target = rawTarget ? QString::fromUtf8(rawTarget) : QString();
            const QString parent = QFileInfo(name).path();
            const QString followed = parent == QLatin1String(".") ? target : parent + QLatin1Char('/') + target;
            if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || !staysInside(followed)
                || !linkStaysInside(staging, name, target))
                return QStringLiteral("the link \"%1\" leads out of the staging folder").arg(name);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return QStringLiteral("the entry \"%1\" is neither a file, a folder nor a link").arg(name);
        }
        // A folder its owner cannot list, enter or empty would be skipped by the swap
        // into place without a word, leaving the update half installed.
        if (type == AE_IFDIR && (archive_entry_perm(entry) & 0700) != 0700)
            return QStringLiteral("the folder \"%1\" has mode %2, which keeps its owner out")
                .arg(name)
                .arg(uint(archive_entry_perm(entry) & 07777), 3, 8, QLatin1Char('0'));
        // Whatever the archive says, nothing gets set-id bits or another's write bit.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        if (type == AE_IFREG) {
            unpacked += std::max<la_int64_t>(0, archive_entry_size(entry));
            if (unpacked > kMaxUnpackedBytes)
                return QStringLiteral("the archive unpacks to more than an update may hold");
        }
        archive_entry_set_pathname(entry, QFile::encodeName(root.filePath(name)).constData());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return QStringLiteral("the entry \"%1\" could not be written: %2").arg(name, errorOf(writer.get()));
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            qint64 written = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN)
                    return QStringLiteral("the archive is damaged: ") + errorOf(reader.get());
                written += qint64(size);
                if (written > archive_entry_size(entry))
                    return QStringLiteral("the entry \"%1\" holds more than it says").arg(name);
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return QStringLiteral("the entry \"%1\" could not be written: %2").arg(name, errorOf(writer.get()));
            }
        }
        lastEntryEnd = archive_filter_bytes(reader.get(), 0);
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return QStringLiteral("the entry \"%1\" could not be finished: %2").arg(name, errorOf(writer.get()));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return QStringLiteral("the unpacked files could not be finished: ") + errorOf(writer.get());
    if (entries == 0)
        return QStringLiteral("the archive is empty");
    // Each link was checked against the folder as it stood then; the folder as it
    // will be swapped in is what counts.
    QDirIterator links(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (links.hasNext()) {
        links.next();
        const QFileInfo info = links.fileInfo();
        if (!info.isSymLink())
            continue;
        const QString name = root.relativeFilePath(info.filePath());
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(QFile::encodeName(info.filePath()).constData(), target.data(), PATH_MAX);
        if (length <= 0 || length >= PATH_MAX
            || !linkStaysInside(staging, name, QFile::decodeName(target.left(length))))
            return QStringLiteral("the link \"%1\" leads out of the staging folder").arg(name);
    }
    return std::nullopt;
}

} // namespace platform::update
