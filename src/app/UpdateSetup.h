#pragma once

#include "platform/update/Updater.h"

#include <QByteArray>
#include <QUrl>

namespace platform
{
class Defaults;
}

// How the app sets up its updater: the feed address (a setting), the key compiled into
// the build, the installed prefix and the relaunch.
namespace UpdateSetup
{

inline const QString kFeedURLKey = QStringLiteral("updates.feedURL");
inline const QString kDefaultFeedURL = QStringLiteral("https://norrix.app/kivo/appcast.xml");

// The Ed25519 public key every update archive must be signed with. Compiled in: no
// setting, file or environment variable can change it.
QByteArray publicKey();

// The feed's address: the setting when it holds a text, else the default. The updater
// refuses an address that is not https.
QUrl feedURL(const platform::Defaults& defaults);

// The prefix the installed kivo lives in (its bin/kivo).
QString installedPrefix();

// The updater's settings for this run: relaunching waits for this process to end.
platform::update::UpdaterSettings settings(platform::Defaults& defaults, std::function<void()> quit);

} // namespace UpdateSetup
