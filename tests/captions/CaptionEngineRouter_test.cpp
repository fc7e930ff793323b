#include "captions/BetterCaptions.h"
#include "captions/CaptionEngineRouter.h"
#include "platform/defaults/Defaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>

using Kind = CaptionEngineKind;
using Pass = CaptionEngineRouter::Pass;
using platform::tasks::Cancellation;

namespace
{

CaptionTrack trackOf(const QString& text)
{
    CaptionTrack track;
    track.lines.push_back(CaptionLine { text, 0, 1 });
    return track;
}

// Engines that answer as the test says, counting their runs.
struct Engines {
    std::atomic<int> appleRuns = 0;
    CaptionOutcome<CaptionTrack> whisperAnswer = trackOf("whisper");
    CaptionOutcome<CaptionTrack> appleAnswer = trackOf("apple");
    bool whisperWaitsForCancel = false;
    Kind choice = Kind::whisper;
    QStringList log;

    CaptionEngineRouter router { [this](
                                     const QString&, double, const Cancellation& task) -> CaptionOutcome<CaptionTrack> {
                                    if (whisperWaitsForCancel) {
                                        task.sleep(10);
                                        return std::unexpected(CaptionError::timedOut(10));
                                    }
                                    return whisperAnswer;
                                },
        [this](const QString&, double, const Cancellation&) {
            ++appleRuns;
            return appleAnswer;
        },
        [this] { return choice; }, [this](const QString& line) { log << line; } };

    CaptionOutcome<Pass> pass(std::shared_ptr<Cancellation> task = std::make_shared<Cancellation>())
    {
        std::optional<CaptionOutcome<Pass>> result;
        router.transcribe(QStringLiteral("/movie.mov"), 10, task, [&](CaptionOutcome<Pass> r) { result = r; });
        EXPECT_TRUE(kivo::test::waitUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(CaptionError::cancelled()));
    }
};

} // namespace

TEST(CaptionEngineRouter, FallsBackFromWhisperWithOneNoticePerRun)
{
    Engines e;
    e.whisperAnswer = std::unexpected(CaptionError::timedOut(1500));
    const QString reason = QStringLiteral("it took longer than 25 minutes");

    auto first = e.pass();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->engine, Kind::apple);
    EXPECT_EQ(first->track, trackOf("apple"));
    EXPECT_EQ(first->notice,
        QStringLiteral("Better captions ran into a problem (%1), so these captions came from the system recognizer.")
            .arg(reason));
    EXPECT_EQ(e.router.lastFallback(), reason);

    e.whisperAnswer = std::unexpected(CaptionError::unavailable());
    auto second = e.pass();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->engine, Kind::apple);
    EXPECT_EQ(second->notice, std::nullopt) << "one notice per run of the app";
    EXPECT_EQ(e.router.lastFallback(),
        QStringLiteral("Speech recognition is not available on this computer for the chosen language"));
    EXPECT_EQ(e.log,
        (QStringList { "Kivo captions: Better captions failed, using the system recognizer (" + reason + ")",
            "Kivo captions: Better captions failed, using the system recognizer (Speech recognition is not available "
            "on this computer for the chosen language)" }));

    // The system pass chosen from the start leaves the last fallback alone.
    e.choice = Kind::apple;
    auto chosen = e.pass();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->engine, Kind::apple);
    EXPECT_EQ(chosen->notice, std::nullopt);
    EXPECT_TRUE(e.router.lastFallback());

    e.choice = Kind::whisper;
    e.whisperAnswer = trackOf("whisper");
    auto better = e.pass();
    ASSERT_TRUE(better);
    EXPECT_EQ(better->engine, Kind::whisper);
    EXPECT_EQ(better->track, trackOf("whisper"));
    EXPECT_EQ(e.router.lastFallback(), std::nullopt);

    // A failing fallback passes the system recognizer's error on; the reason stays.
    e.whisperAnswer = std::unexpected(CaptionError::noAudio());
    e.appleAnswer = std::unexpected(CaptionError::denied());
    auto both = e.pass();
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), CaptionFailure(CaptionError::denied()));
    EXPECT_TRUE(e.router.lastFallback());
}

TEST(CaptionEngineRouter, CancellationNeverFallsBack)
{
    const struct {
        const char* name;
        CaptionOutcome<CaptionTrack> whisper;
        bool cancelWhileRunning;
    } cases[] = {
        { "the pass says cancelled", std::unexpected(CaptionError::cancelled()), false },
        { "the awaiting task was cancelled", std::unexpected(CaptionFailure::TaskCancelled {}), false },
        { "the caller cancels while Whisper runs", trackOf("unused"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engines e;
        e.whisperAnswer = c.whisper;
        e.whisperWaitsForCancel = c.cancelWhileRunning;
        auto task = std::make_shared<Cancellation>();
        if (c.cancelWhileRunning)
            QTimer::singleShot(100, [task] { task->cancel(); });
        auto result = e.pass(task);
        EXPECT_FALSE(result);
        EXPECT_EQ(e.appleRuns, 0);
        EXPECT_EQ(e.router.lastFallback(), std::nullopt);
        EXPECT_TRUE(e.log.isEmpty());
    }
}

TEST(CaptionEngineRouter, Reasons)
{
    const struct {
        CaptionFailure error;
        QString reason;
    } cases[] = {
        { CaptionError::timedOut(1500), "it took longer than 25 minutes" },
        { CaptionError::timedOut(60), "it took longer than 60 seconds" },
        { CaptionError::denied(),
            "Captions need the speech recognizer's English model, and it is not installed: install the "
            "pocketsphinx-en-us package" },
        { CaptionFailure::Passed { "KivoWhisper", 1, " The model would not load. . " }, "The model would not load" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionEngineRouter::why(c.error), c.reason);
    for (const Kind kind : { Kind::apple, Kind::whisper })
        EXPECT_EQ(captionEngineKind(rawValue(kind)), kind);
    EXPECT_EQ(captionEngineKind(QStringLiteral("Whisper")), std::nullopt);
}

TEST(BetterCaptions, SwitchAndEngineChoice)
{
    auto& defaults = platform::Defaults::standard();
    const QString key = QStringLiteral("captions.better.enabled");
    defaults.remove(key);
    EXPECT_TRUE(BetterCaptions::enabled());
    defaults.set(key, QStringLiteral("no"));
    EXPECT_TRUE(BetterCaptions::enabled()) << "a value of another type counts as on";
    defaults.set(key, false);
    EXPECT_FALSE(BetterCaptions::enabled());
    defaults.set(key, true);
    EXPECT_TRUE(BetterCaptions::enabled());

    using Phase = CaptionModelDownloader::Phase;
    const struct {
        bool enabled;
        bool capable;
        Phase phase;
        Kind engine;
    } cases[] = {
        { true, true, Phase::ready(), Kind::whisper },
        { false, true, Phase::ready(), Kind::apple },
        { true, false, Phase::ready(), Kind::apple },
        { true, true, Phase::downloading(5), Kind::apple },
        { true, true, Phase::preparing(), Kind::apple },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BetterCaptions::engineFor(c.enabled, c.capable, c.phase), c.engine);
    EXPECT_TRUE(BetterCaptions::capable(8LL << 30, 8));
    EXPECT_FALSE(BetterCaptions::capable(2LL << 30, 8));
    EXPECT_FALSE(BetterCaptions::capable(8LL << 30, 2));

    // With nothing downloaded the app's choice is the system recognizer.
    EXPECT_EQ(BetterCaptions::engine(), Kind::apple);
    EXPECT_EQ(BetterCaptions::downloader().phase(), Phase::notDownloaded());
}
