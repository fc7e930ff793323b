#pragma once

#include "captions/CaptionFailure.h"
#include "captions/OneShotOutcome.h"
#include "captions/values/CaptionTrack.h"
#include "platform/speech/WhisperEngine.h"
#include "platform/tasks/Cancellation.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Makes a kivo's captions with the on-device Whisper model, under a deadline. The
// calls block their thread until they end (never the main thread); `awaiting` is
// the caller's cancellation, which ends a call at once.
class WhisperCaptionEngine
{
public:
    using Sleep = std::function<bool(double seconds, const platform::tasks::Cancellation& task)>;
    static bool defaultSleep(double seconds, const platform::tasks::Cancellation& task) { return task.sleep(seconds); }

    // One pass over the movie with the model of `folder`.
    static CaptionOutcome<CaptionTrack> transcribe(const QString& movieURL, double duration, const QString& folder,
        const platform::tasks::Cancellation* awaiting = nullptr);
    // The work of one pass, run by transcribe() against its deadline; `task` stops it.
    static CaptionOutcome<CaptionTrack> pass(
        const QString& movieURL, double duration, const QString& folder, const platform::tasks::Cancellation& task);
    // The deadline of a pass over a kivo of `duration` seconds.
    static double deadline(double duration);

    static CaptionOutcome<std::unique_ptr<platform::speech::WhisperEngine>> load(const QString& folder);
    // What a pass asks of the engine.
    static platform::speech::WhisperEngine::DecodingOptions decodingOptions();

    // Runs `work` on a task of its own against a deadline of `seconds`; the first of
    // the work's outcome, the deadline and the caller's cancellation ends the call,
    // and the losing tasks are cancelled.
    template <class T>
    static CaptionOutcome<T> withDeadline(double seconds, const Sleep& sleep,
        std::function<CaptionOutcome<T>(const platform::tasks::Cancellation& task)> work,
        const platform::tasks::Cancellation* awaiting = nullptr);

private:
    // The one outcome of one call of withDeadline.
    template <class T> class Race : public OneShotOutcome<T>
    {
    public:
        using Cancel = typename OneShotOutcome<T>::Cancel;
        // The work task first, then the deadline task.
        void attach(const std::vector<std::shared_ptr<platform::tasks::Cancellation>>& tasks)
        {
            std::vector<Cancel> handles;
            for (const auto& task : tasks)
                handles.push_back([task] { task->cancel(); });
            OneShotOutcome<T>::attach(tasks_, std::move(handles));
        }

    private:
        std::vector<Cancel> takeAll() override { return std::exchange(tasks_, {}); }
        std::vector<Cancel> tasks_;
    };
};

template <class T>
CaptionOutcome<T> WhisperCaptionEngine::withDeadline(double seconds, const Sleep& sleep,
    std::function<CaptionOutcome<T>(const platform::tasks::Cancellation& task)> work,
    const platform::tasks::Cancellation* awaiting)
{
    using platform::tasks::Cancellation;
    using platform::tasks::DetachedTask;
    auto race = std::make_shared<Race<T>>();
    int handler = 0;
    if (awaiting)
        handler = awaiting->onCancel([race] { race->finish(std::unexpected(CaptionFailure::TaskCancelled {})); });
    auto continuation = std::make_shared<std::promise<CaptionOutcome<T>>>();
    auto resumed = continuation->get_future();
    race->arm(continuation);
    auto workTask = DetachedTask::start([race, work](const Cancellation& task) { race->finish(work(task)); });
    auto deadlineTask = DetachedTask::start([race, sleep, seconds](const Cancellation& task) {
        if (sleep(seconds, task))
            race->finish(std::unexpected(CaptionError::timedOut(seconds)));
    });
    race->attach({ workTask, deadlineTask });
    auto outcome = resumed.get();
    if (awaiting)
        awaiting->remove(handler);
    return outcome;
}
