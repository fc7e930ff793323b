#include "captions/BetterCaptions.h"

#include "captions/CaptionTranscriber.h"
#include "captions/WhisperCaptionEngine.h"
#include "platform/defaults/Defaults.h"

#include <unistd.h>

#include <thread>

namespace BetterCaptions
{

namespace
{

// Whisper large-v3-turbo in q5_0 takes about 1.6 GB while it runs; with the app and
// the movie beside it, less than 4 GB or 4 cores makes captions slower than the
// system recognizer and risks the whole session.
constexpr qint64 kMinimumMemory = 4LL * 1000 * 1000 * 1000;
constexpr unsigned kMinimumCores = 4;

CaptionModelStore appStore()
{
    // Without a data folder the root stays empty: downloads then fail as "could not
    // write" and passes fall back to the system recognizer.
    return CaptionModelStore { CaptionModelStore::appRoot().value_or(QString()), CaptionModelManifest::files() };
}

} // namespace

CaptionModelDownloader& downloader()
{
    static CaptionModelDownloader* shared = [] {
        auto* made = new CaptionModelDownloader(
            appStore(), std::make_shared<URLSessionCaptionTransport>(),
            [](const QString& folder) -> std::expected<void, CaptionFailure::Passed> {
                auto engine = WhisperCaptionEngine::load(folder);
                if (!engine) {
                    if (const auto* passed = engine.error().passed())
                        return std::unexpected(*passed);
                    return std::unexpected(
                        CaptionFailure::Passed { QStringLiteral("KivoWhisper"), 1, engine.error().description() });
                }
                (*engine)->unloadModels();
                return {};
            },
            CaptionModelManifest::Bases::fromSettings(platform::Defaults::standard()));
        made->refresh();
        return made;
    }();
    return *shared;
}

CaptionEngineRouter& router()
{
    static CaptionEngineRouter* shared = new CaptionEngineRouter(whisperPass, applePass, [] { return engine(); });
    return *shared;
}

bool enabled()
{
    return platform::Defaults::standard().boolValue(QStringLiteral("captions.better.enabled")).value_or(true);
}

bool capable(qint64 memoryBytes, unsigned cores)
{
    return memoryBytes >= kMinimumMemory && cores >= kMinimumCores;
}

bool capable()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    const qint64 memory = pages > 0 && pageSize > 0 ? qint64(pages) * qint64(pageSize) : 0;
    return capable(memory, std::thread::hardware_concurrency());
}

CaptionEngineKind engineFor(bool enabled, bool capable, const CaptionModelDownloader::Phase& phase)
{
    return enabled && capable && phase.kind == CaptionModelDownloader::Phase::Kind::ready ? CaptionEngineKind::whisper
                                                                                          : CaptionEngineKind::apple;
}

CaptionEngineKind engine()
{
    CaptionModelDownloader& models = downloader();
    models.refresh();
    const bool able = capable();
    const CaptionModelDownloader::Phase phase = models.phase();
    const bool on = enabled();
    return engineFor(on, able, phase);
}

CaptionOutcome<CaptionTrack> applePass(
    const QString& movieURL, double duration, const platform::tasks::Cancellation& task)
{
    if (!CaptionTranscriber::requestAccess())
        return std::unexpected(CaptionError::denied());
    return CaptionTranscriber::transcribe(movieURL, duration, QStringLiteral("en_US"), &task);
}

CaptionOutcome<CaptionTrack> whisperPass(
    const QString& movieURL, double duration, const platform::tasks::Cancellation& task)
{
    const CaptionModelStore store = appStore();
    if (store.root.isEmpty())
        return std::unexpected(CaptionFailure::Passed {
            QStringLiteral("KivoCaptions"), 1, QStringLiteral("There is no folder for the caption model.") });
    return WhisperCaptionEngine::transcribe(movieURL, duration, store.modelFolder(), &task);
}

} // namespace BetterCaptions
