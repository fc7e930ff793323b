#include "captions/CaptionModelStore.h"

#include "platform/paths/Paths.h"
#include "platform/text/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/statvfs.h>

using File = CaptionModelManifest::File;

std::optional<QString> CaptionModelStore::appRoot()
{
    const QString support = platform::paths::kivoSupportFolder();
    if (support.isEmpty() || !QDir::isAbsolutePath(support))
        return std::nullopt;
    return support + QStringLiteral("/CaptionModels");
}

QString CaptionModelStore::modelFolder() const
{
    if (root.isEmpty())
        return {};
    return root + QStringLiteral("/") + CaptionModelManifest::modelID;
}

QString CaptionModelStore::markerPath() const
{
    return root.isEmpty() ? QString() : modelFolder() + QStringLiteral("/") + QLatin1String(kMarkerName);
}

std::optional<QString> CaptionModelStore::modelFile(const File& file) const
{
    return CaptionModelManifest::place(modelFolder(), file.path);
}

std::optional<QString> CaptionModelStore::partialFile(const File& file) const
{
    const auto place = modelFile(file);
    if (!place)
        return std::nullopt;
    return *place + QLatin1String(kPartialSuffix);
}

bool CaptionModelStore::isInstalled() const
{
    if (root.isEmpty() || !QFileInfo::exists(markerPath()))
        return false;
    for (const File& file : files) {
        const auto place = modelFile(file);
        if (!place || size(*place) != file.size)
            return false;
    }
    return true;
}

qint64 CaptionModelStore::bytesOnDisk() const
{
    qint64 total = 0;
    for (const File& file : files) {
        const auto place = modelFile(file);
        if (!place)
            continue;
        if (size(*place) == file.size) {
            total += file.size;
            continue;
        }
        const qint64 partial = size(*place + QLatin1String(kPartialSuffix)).value_or(0);
        total += std::clamp<qint64>(partial, 0, file.size);
    }
    return total;
}

qint64 CaptionModelStore::bytesUsed() const
{
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return 0;
    qint64 total = 0;
    QDirIterator items(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (items.hasNext()) {
        const QFileInfo info = items.nextFileInfo();
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

platform::files::Result<void> CaptionModelStore::writeMarker() const
{
    if (root.isEmpty())
        return std::unexpected(
            platform::files::FileError { ENOENT, QStringLiteral("There is no folder for the model.") });
    return platform::files::writeAtomically(markerPath(), CaptionModelManifest::modelID.toUtf8());
}

void CaptionModelStore::removeMarker() const
{
    if (!root.isEmpty())
        (void)platform::files::removeFile(markerPath());
}

platform::files::Result<void> CaptionModelStore::deleteAll() const
{
    if (root.isEmpty() || !QFileInfo::exists(root))
        return {};
    if (const int code = platform::files::injectedFailure(root))
        return std::unexpected(platform::files::FileError {
            code, QStringLiteral("Could not remove %1: %2.").arg(root, SystemError::text(code)) });
    if (!QDir(root).removeRecursively())
        return std::unexpected(
            platform::files::FileError { EIO, QStringLiteral("Could not remove everything in %1.").arg(root) });
    return {};
}

std::optional<qint64> CaptionModelStore::size(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

std::optional<qint64> CaptionModelStore::freeBytes(const QString& path)
{
    QString place = QDir::cleanPath(path);
    while (!QFileInfo::exists(place) && place.count(u'/') >= 1 && place != QStringLiteral("/"))
        place = QFileInfo(place).absolutePath();
    // The file system itself answers: the mount table, which QStorageInfo goes by, may
    // not list the folder at all (a container, a chroot).
    struct statvfs volume {
    };
    if (::statvfs(QFile::encodeName(place).constData(), &volume) != 0)
        return std::nullopt;
    const quint64 unit = std::max<quint64>(volume.f_frsize, 1);
    if (quint64(volume.f_bavail) > quint64(std::numeric_limits<qint64>::max()) / unit)
        return std::numeric_limits<qint64>::max();
    return qint64(quint64(volume.f_bavail) * unit);
}

platform::files::Result<bool> CaptionModelStore::verify(const QString& path, const File::Check& check, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(platform::files::FileError { ENOENT, file.errorString() });
    const bool blob = check.kind == File::Check::Kind::gitBlobSHA1;
    QCryptographicHash hash(blob ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256);
    if (blob)
        hash.addData("blob " + QByteArray::number(size) + QByteArray(1, '\0'));
    constexpr qint64 kChunk = 4 * 1024 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), kChunk);
        if (got < 0)
            return std::unexpected(platform::files::FileError { EIO, file.errorString() });
        if (got == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex()) == check.digest.toLower();
}
