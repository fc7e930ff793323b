#include "app/UpdateSetup.h"

#include "app/AppRuntime.h"
#include "platform/defaults/Defaults.h"
#include "recording/RecordingController.h"
#include "updates/Changelog.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace UpdateSetup
{

QByteArray publicKey()
{
    // The project's update signing key (public half only).
    return QByteArray::fromBase64("PpiZf+dl8KPMMfUJ3j3SMVdNzFqoJk+aPQbVOSmC8h0=");
}

QUrl feedURL(const platform::Defaults& defaults)
{
    const QString text = defaults.stringValue(kFeedURLKey).value_or(QString()).trimmed();
    return QUrl(text.isEmpty() ? kDefaultFeedURL : text, QUrl::StrictMode);
}

QString installedPrefix()
{
    QDir bin = QFileInfo(AppRuntime::installedBinary()).absoluteDir();
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("..")));
}

platform::update::UpdaterSettings settings(platform::Defaults& defaults, std::function<void()> quit)
{
    platform::update::UpdaterSettings s;
    s.feedURL = feedURL(defaults);
    s.currentVersion = Changelog::currentVersion();
    s.prefix = installedPrefix();
    s.relaunchProgram = QDir(s.prefix).relativeFilePath(AppRuntime::installedBinary());
    s.publicKey = publicKey();
    s.defaults = &defaults;
    // The new kivo waits for this one to let go of the bus and the hot keys.
    s.relaunchArguments = { RecordingController::relaunchAfterArgument, QString::number(::getpid()) };
    s.quit = std::move(quit);
    return s;
}

} // namespace UpdateSetup
