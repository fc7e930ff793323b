#pragma once

#include "updates/Changelog.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform
{
class Defaults;
}

// Whether What's New opens by itself at launch: after an update, once per version,
// never on a fresh install.
namespace WhatsNew
{

inline const QString kSeenVersionKey = QStringLiteral("whatsNewSeenVersion");

// Keys that earlier versions wrote: any of them proves the app ran before.
const QStringList& priorRunKeys();

struct Decision {
    enum class Kind { show, rememberSilently, nothing };
    Kind kind = Kind::nothing;
    QString version;
    bool operator==(const Decision&) const = default;
    static Decision show(QString v) { return { Kind::show, std::move(v) }; }
    static Decision rememberSilently(QString v) { return { Kind::rememberSilently, std::move(v) }; }
    static Decision nothing() { return {}; }
};

bool ranBefore(const platform::Defaults& defaults);
// This build's version; empty when it carries none.
QString appVersion();
bool isNewer(const QString& a, const QString& than);
Decision decide(const std::optional<QString>& seen, const QString& current, bool ranBefore);
// Records `version` as seen, never backwards.
void remember(const QString& version, platform::Defaults& defaults);
std::optional<ChangelogEntry> entryToShowAtLaunch(
    platform::Defaults& defaults, const QString& version, const std::vector<ChangelogEntry>& entries);

} // namespace WhatsNew
