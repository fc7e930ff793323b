#include "updates/WhatsNew.h"

#include "platform/defaults/Defaults.h"
#include "platform/update/Appcast.h"

namespace WhatsNew
{

const QStringList& priorRunKeys()
{
    static const QStringList keys { QStringLiteral("countdown"), QStringLiteral("keepRaw"),
        QStringLiteral("micEnabled"), QStringLiteral("systemAudio"), QStringLiteral("cameraEnabled"),
        QStringLiteral("autoZoom"), QStringLiteral("zoomScale"), QStringLiteral("idleSkips"),
        QStringLiteral("clickEffects"), QStringLiteral("motionBlur"), QStringLiteral("keycaps"),
        QStringLiteral("theme"), QStringLiteral("stageSpec"), QStringLiteral("musicURL"), QStringLiteral("musicVolume"),
        QStringLiteral("firstRunShown") };
    return keys;
}

bool ranBefore(const platform::Defaults& defaults)
{
    for (const QString& key : priorRunKeys())
        if (defaults.object(key))
            return true;
    return false;
}

QString appVersion()
{
    return Changelog::bundleVersion();
}

bool isNewer(const QString& a, const QString& than)
{
    return platform::update::isNewerVersion(a, than);
}

Decision decide(const std::optional<QString>& seen, const QString& current, bool ranBefore)
{
    if (current.isEmpty())
        return Decision::nothing();
    if (!seen)
        return ranBefore ? Decision::show(current) : Decision::rememberSilently(current);
    if (*seen != current && !isNewer(*seen, current))
        return Decision::show(current);
    return Decision::nothing();
}

void remember(const QString& version, platform::Defaults& defaults)
{
    if (const std::optional<QString> stored = defaults.stringValue(kSeenVersionKey);
        stored && isNewer(*stored, version))
        return;
    defaults.set(kSeenVersionKey, version);
}

std::optional<ChangelogEntry> entryToShowAtLaunch(
    platform::Defaults& defaults, const QString& version, const std::vector<ChangelogEntry>& entries)
{
    const std::optional<QString> seen = defaults.stringValue(kSeenVersionKey);
    const Decision decision = decide(seen, version, ranBefore(defaults));
    switch (decision.kind) {
    case Decision::Kind::show:
        remember(decision.version, defaults);
        for (const ChangelogEntry& entry : entries)
            if (entry.version == decision.version)
                return entry;
        return std::nullopt;
    case Decision::Kind::rememberSilently:
        remember(decision.version, defaults);
        return std::nullopt;
    case Decision::Kind::nothing:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace WhatsNew
