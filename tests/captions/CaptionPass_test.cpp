#include "captions/CaptionTranscriber.h"
#include "captions/WhisperCaptionEngine.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using platform::tasks::Cancellation;
using Words = CaptionTranscriber::Words;

namespace
{

// Work that a pass started, recording its cancels.
struct CountingRun : CaptionTranscriber::Run {
    std::atomic<int> cancels = 0;
    void cancel() override { ++cancels; }
};

bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 400; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

const auto atOnce = [](double, const Cancellation&) { return true; };
const auto never = [](double, const Cancellation&) { return false; };

} // namespace

TEST(CaptionPass, FirstOutcomeWinsAndEverythingElseIsCancelled)
{
    {
        // The recognizer answers after the watchdog fired: timed out, its late words dropped.
        auto run = std::make_shared<CountingRun>();
        CaptionTranscriber::Completion late;
        const auto outcome = CaptionTranscriber::run(60, atOnce, [&](CaptionTranscriber::Completion complete) {
            late = complete;
            return run;
        });
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), CaptionFailure(CaptionError::timedOut(60)));
        EXPECT_EQ(run->cancels, 1);
        late(Words { { "late", 0, 1 } });
        EXPECT_EQ(run->cancels, 1);
    }
    {
        // The work completes before its start returns: delivered once, and the handle
        // it then returns is cancelled on attach. The watchdog never fires.
        auto run = std::make_shared<CountingRun>();
        std::atomic<bool> watchdogSlept = false;
        const auto outcome = CaptionTranscriber::run(
            0.05, [&](double s, const Cancellation& task) { return watchdogSlept = task.sleep(s); },
            [&](CaptionTranscriber::Completion complete) {
                complete(Words { { "early", 1, 2 } });
                complete(Words { { "again", 1, 2 } });
                return run;
            });
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, (Words { { "early", 1, 2 } }));
        EXPECT_EQ(run->cancels, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(watchdogSlept);
    }
}

TEST(CaptionPass, CallersCancellationEndsThePassAtOnce)
{
    {
        // Cancelled while the recognizer works: cancelled, and both the work and the
        // watchdog are stopped.
        Cancellation awaiting;
        auto run = std::make_shared<CountingRun>();
        std::atomic<int> watchdogEnded = 0; // 1 slept through, 2 cancelled
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            awaiting.cancel();
        });
        const auto outcome = CaptionTranscriber::run(
            100,
            [&](double s, const Cancellation& task) {
                const bool slept = task.sleep(s);
                watchdogEnded = slept ? 1 : 2;
                return slept;
            },
            [&](CaptionTranscriber::Completion) { return run; }, &awaiting);
        canceller.join();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), CaptionFailure(CaptionError::cancelled()));
        EXPECT_EQ(run->cancels, 1);
        EXPECT_TRUE(eventually([&] { return watchdogEnded == 2; }));
    }
    {
        // Already cancelled: nothing is started.
        Cancellation awaiting;
        awaiting.cancel();
        bool started = false;
        const auto outcome = CaptionTranscriber::run(
            100, atOnce,
            [&](CaptionTranscriber::Completion) {
                started = true;
                return std::make_shared<CountingRun>();
            },
            &awaiting);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), CaptionFailure(CaptionError::cancelled()));
        EXPECT_FALSE(started);
    }
}

TEST(WhisperDeadline, DeadlineWorkAndCancellationRace)
{
    {
        // The deadline comes first: timed out after the given seconds, and the work is
        // told to stop.
        std::atomic<bool> workStopped = false;
        const auto outcome = WhisperCaptionEngine::withDeadline<int>(
            7.5, atOnce, [&](const Cancellation& task) -> CaptionOutcome<int> {
                workStopped = !task.sleep(5);
                return 1;
            });
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), CaptionFailure(CaptionError::timedOut(7.5)));
        EXPECT_TRUE(eventually([&] { return workStopped.load(); }));
    }
    {
        // A sleep that throws never fires the deadline: the work's outcome comes back,
        // errors as well as values.
        const auto value = WhisperCaptionEngine::withDeadline<int>(
            1, never, [](const Cancellation&) -> CaptionOutcome<int> { return 42; });
        EXPECT_EQ(value, CaptionOutcome<int>(42));
        const CaptionFailure failed = CaptionFailure::Passed { "KivoWhisper", 1, "no model" };
        const auto error = WhisperCaptionEngine::withDeadline<int>(
            1, never, [&](const Cancellation&) -> CaptionOutcome<int> { return std::unexpected(failed); });
        EXPECT_EQ(error, CaptionOutcome<int>(std::unexpected(failed)));
    }
    for (const bool before : { false, true }) {
        // The caller cancels while the work runs, or cancelled before the call (the
        // early outcome is then delivered on arming and the tasks are cancelled as they
        // are attached): the task system's cancellation at once; the work's later
        // outcome is dropped.
        Cancellation awaiting;
        if (before)
            awaiting.cancel();
        std::atomic<bool> workStopped = false;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            awaiting.cancel();
        });
        const auto outcome = WhisperCaptionEngine::withDeadline<int>(
            100, WhisperCaptionEngine::defaultSleep,
            [&](const Cancellation& task) -> CaptionOutcome<int> {
                workStopped = !task.sleep(5);
                return 1;
            },
            &awaiting);
        canceller.join();
        ASSERT_FALSE(outcome) << before;
        EXPECT_TRUE(outcome.error().isTaskCancelled()) << before;
        EXPECT_TRUE(eventually([&] { return workStopped.load(); })) << before;
    }
}

TEST(CaptionPass, DefaultSleepWaitsAndStopsWhenCancelled)
{
    Cancellation task;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(CaptionTranscriber::defaultSleep(0.05, task));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_TRUE(CaptionTranscriber::defaultSleep(-3, task));
    task.cancel();
    EXPECT_FALSE(CaptionTranscriber::defaultSleep(100, task));
}
