#include "library/ScopedPathMemory.h"

#include "platform/log/Log.h"

#include <QFileInfo>

BookmarkVault BookmarkVault::foundation()
{
    return BookmarkVault { platform::paths::makeBookmark, platform::paths::resolveBookmark };
}

ScopedAccess::ScopedAccess(QString url, bool needed)
    : url_(std::move(url))
    , open_(needed)
{
}

ScopedAccess::~ScopedAccess()
{
    open_ = false;
}

std::optional<QString> ScopedPathMemory::Recall::sentence() const
{
    if (kind != Kind::lost)
        return std::nullopt;
    return QStringLiteral("Kivo remembered %1, and cannot use it now: %2 Nothing was written. Choose it again and Kivo "
                          "will keep the new choice.")
        .arg(path, reason);
}

ScopedPathMemory::ScopedPathMemory(Mode mode, platform::Defaults& defaults, BookmarkVault vault)
    : mode_(mode)
    , defaults_(defaults)
    , vault_(std::move(vault))
{
}

namespace
{

bool rightKind(const QString& path, ScopedPathMemory::Kind kind)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir() == (kind == ScopedPathMemory::Kind::folder);
}

} // namespace

void ScopedPathMemory::remember(const QString& url, const QString& key)
{
    defaults_.set(key, url);
    if (mode_ == Mode::pathOnly)
        return;
    const auto bookmark = vault_.make(url);
    if (bookmark) {
        defaults_.set(key + QStringLiteral(".bookmark"), *bookmark);
        return;
    }
    defaults_.remove(key + QStringLiteral(".bookmark"));
    platform::log::write(QStringLiteral("Kivo: could not remember %1 beyond this launch (%2). It will work until Kivo "
                                        "quits, and then Kivo will ask for it again.")
                             .arg(url, bookmark.error().message));
}

ScopedPathMemory::Recall ScopedPathMemory::recall(const QString& key, Kind kind)
{
    const std::optional<QString> path = defaults_.stringValue(key);
    if (mode_ == Mode::pathOnly) {
        if (path && rightKind(*path, kind))
            return Recall::at(*path, false);
        return Recall::nothing();
    }
    const std::optional<QVariant> stored = defaults_.object(key + QStringLiteral(".bookmark"));
    if (!stored || stored->typeId() != QMetaType::QByteArray) {
        if (!path)
            return Recall::nothing();
        return Recall::lost(*path,
            QStringLiteral(
                "this copy of Kivo was never given access to it (the choice was made in a version that could "
                "not keep it)."));
    }
    const auto resolution = vault_.resolve(stored->toByteArray());
    if (!resolution)
        return Recall::lost(path.value_or(QStringLiteral("the folder you picked")),
            QStringLiteral("Linux said: ") + resolution.error().message);
    const ScopedAccess access(resolution->path, true);
    if (resolution->isStale) {
        if (const auto renewed = vault_.make(resolution->path)) {
            defaults_.set(key + QStringLiteral(".bookmark"), *renewed);
            defaults_.set(key, resolution->path);
            platform::log::write(
                QStringLiteral("Kivo: the remembered location %1 had moved, so Kivo renewed its access "
                               "to it. Nothing was lost.")
                    .arg(resolution->path));
        } else {
            platform::log::write(QStringLiteral("Kivo: the remembered location %1 had moved and Kivo could not renew "
                                                "its access (%2). It works for now; Kivo will ask for it again after "
                                                "the next launch.")
                                     .arg(resolution->path, renewed.error().message));
        }
    }
    if (rightKind(resolution->path, kind))
        return Recall::at(resolution->path, true);
    return Recall::lost(resolution->path,
        kind == Kind::file ? QStringLiteral("there is no file there any more (it was moved, renamed, or it lives on a "
                                            "volume that is not mounted).")
                           : QStringLiteral("there is no folder there any more (it was moved, renamed, replaced by a "
                                            "file, or it lives on a volume that is not mounted)."));
}
