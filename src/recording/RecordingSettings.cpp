#include "recording/RecordingController.h"

#include "library/folders/KivosFolderLegacy.h"
#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/FolderCare.h"
#include "platform/log/Log.h"
#include "recording/ScreenGrant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace
{

bool isChoice(int seconds)
{
    const auto& choices = RecordingController::countdownChoices;
    return std::find(choices.begin(), choices.end(), seconds) != choices.end();
}

// A voiceover named by an edits file, which others can write: only a regular file
// directly in the movie's folder, named as the kivo's voiceovers are.
bool isVoiceoverOf(const QString& path, const QString& base, const QString& folder)
{
    const QFileInfo info(path);
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(folder))
        return false;
    if (!info.fileName().startsWith(base + QStringLiteral(".voiceover-")))
        return false;
    const auto facts = platform::files::entryFacts(path);
    return facts && facts->type == platform::files::EntryFacts::Type::regular;
}

} // namespace

QString RecordingController::kivosFolder()
{
    return KivosFolderMove::libraryFolder(StorageRoot::direct(QDir::homePath()));
}

int RecordingController::countdownSeconds(const platform::Defaults& defaults)
{
    if (defaults.boolValue(QStringLiteral("countdown")) == false)
        return 0;
    const auto stored = defaults.integerValue(QStringLiteral("countdownSeconds"));
    const qint64 n = stored.value_or(3);
    if (n >= 0 && n <= 60 && isChoice(int(n)))
        return n > 0 ? int(n) : 3;
    return 3;
}

void RecordingController::setCountdownSeconds(int seconds, platform::Defaults& defaults)
{
    const int c = isChoice(seconds) ? seconds : 3;
    defaults.set(QStringLiteral("countdown"), c > 0);
    if (c > 0)
        defaults.set(QStringLiteral("countdownSeconds"), qint64(c));
}

bool RecordingController::keepRawOriginals(const platform::Defaults& defaults)
{
    return defaults.boolValue(QStringLiteral("keepRaw")).value_or(true);
}

bool RecordingController::keepRawOriginals() const
{
    return keepRawOriginals(platform::Defaults::standard());
}

StageSpec RecordingController::stageSpec() const
{
    return StageSpec::stored(platform::Defaults::standard());
}

void RecordingController::deleteRawOriginal(const QString& besideMovie)
{
    const QFileInfo movie(besideMovie);
    const QString base = movie.completeBaseName();
    const QString folder = movie.absolutePath();
    // The voiceovers are found through the edits file, so they go first.
    if (const auto list = services().voiceoverURLs) {
        for (const QString& path : list(base, folder))
            if (isVoiceoverOf(path, base, folder))
                (void)platform::files::removeFile(path);
    }
    // Each removal unlinks the name: a link goes, never what it leads to.
    (void)platform::files::removeFile(besideMovie);
    for (const char* suffix :
        { "cursor.json", "camera.mov", "keys.json", "captions.json", "edits.json", "rendered.json" })
        (void)platform::files::removeFile(platform::files::sidecarPath(besideMovie, QLatin1String(suffix)));
    StageSpec::clearWorking(besideMovie);
}

bool RecordingController::relaunch()
{
    ScreenGrant& grant = ScreenGrant::shared();
    if (!grant.usableInThisProcess() && grant.memory().defaults)
        grant.memory().defaults->set(ScreenGrantMemory::kAskedAwaitingLaunch, true);

    // Our own program, with the pid to wait for as a plain argument: nothing here is
    // ever read by a shell.
    const Services installed = services();
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments { relaunchAfterArgument, QString::number(::getpid()) };
    QString error;
    bool started = false;
    if (installed.startDetached) {
        started = installed.startDetached(program, arguments, &error);
    } else {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        started = process.startDetached();
        if (!started)
            error = process.errorString();
    }
    if (!started) {
        platform::log::write(QStringLiteral("Kivo: could not schedule the relaunch (%1); staying open.").arg(error));
        return false;
    }
    if (installed.requestQuit)
        installed.requestQuit();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

void RecordingController::awaitEndOf(qint64 pid, int checks, std::chrono::milliseconds interval)
{
    if (pid <= 0)
        return;
    for (int n = 0; n < checks; ++n) {
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return;
        std::this_thread::sleep_for(interval);
    }
}
