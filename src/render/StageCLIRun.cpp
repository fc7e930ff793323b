#include "render/StageCLI.h"

#include "edit/KivoEdits.h"
#include "platform/files/PartialFiles.h"
#include "platform/media/MovieProbe.h"
#include "render/ReframeEngine.h"
#include "render/StagingCompositor.h"

#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace StageCLI
{

namespace
{

std::mutex gPrintMutex;

// Each line whole, by one call, as the engines report from their own threads.
void printLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(gPrintMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int failed(bool reframe, const QString& description)
{
    printLine(stderr, modeWord(reframe) + QStringLiteral(" failed: ") + description);
    return 1;
}

} // namespace

void endOnSignals()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signo : { SIGINT, SIGTERM, SIGHUP })
        sigaddset(&ending, signo);
    // Blocked here, and so in every thread started later: only the watcher takes them.
    if (pthread_sigmask(SIG_BLOCK, &ending, nullptr) != 0)
        return;
    std::thread([ending] {
        int signo = 0;
        if (sigwait(&ending, &signo) != 0)
            return;
        platform::files::partials::removeAllAndHold();
        std::signal(signo, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signo);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        std::raise(signo);
    }).detach();
}

std::optional<int> runIfRequested(const QStringList& args)
{
    const auto request = requestedRender(args);
    if (!request)
        return std::nullopt;
    const bool reframe = request->reframe;
    const QString& movie = request->url;

    auto track = CursorTrack::read(movie);
    if (!track)
        return failed(reframe, track.error().message);
    auto info = platform::media::probeMovie(movie);
    if (!info)
        return failed(reframe, info.error().message);
    const RawKivo kivo { movie, StagingEngine::kivoLength(*info), *track };
    if (const auto damaged = StagingEngine::damagedEndSentence(*info, movie))
        printLine(stdout, *damaged);

    QElapsedTimer clock;
    clock.start();
    const auto wallpaper = StagingEngine::currentWallpaperURL();
    const StageSpec spec = stageDescription();
    const std::optional<EditPlan> plan = EditPlan::decode(KivoEdits::editsURL(movie));
    // An edits file that is there but does not read falls back to the automatic edit,
    // as the app's does, and is said as the app says it.
    if (!plan) {
        const KivoEdits::ReadResult read = KivoEdits::read(movie);
        if (read.kind() == KivoEdits::ReadResult::Kind::unreadable || read.kind() == KivoEdits::ReadResult::Kind::refused)
            printLine(stdout, read.sentence());
    }
    const auto progress = [reframe](double p) { printLine(stdout, progressLine(reframe, p)); };

    QString output;
    double outputDuration = 0;
    EditPlan rendered;
    if (reframe) {
        auto result = ReframeEngine::reframe(kivo, spec, wallpaper, plan, QSizeF(1920, 1080),
            platform::files::sidecarPath(movie, QStringLiteral("reframe.mp4")), progress);
        if (!result)
            return failed(reframe, ReframeEngine::describe(result.error()));
        output = result->outputURL;
        outputDuration = result->outputDuration;
        rendered = result->plan;
    } else {
        auto result = StagingEngine::stage(kivo, spec, wallpaper, plan, progress);
        if (!result)
            return failed(reframe, StagingEngine::describe(result.error()));
        output = result->stagedURL;
        outputDuration = result->outputDuration;
        rendered = result->plan;
    }
    // Kept only where the kivo has no edits file: an edited kivo's file, or one that
    // could not be read, is never replaced by a bare plan.
    (void)keepRenderedPlan(rendered, movie);
    printLine(stdout, resultWord(reframe) + QStringLiteral(": ") + output);
    printLine(stdout, summaryLine(double(clock.elapsed()) / 1000, kivo.duration, outputDuration, rendered));
    return 0;
}

} // namespace StageCLI
