#pragma once

#include "captions/CaptionEngineKind.h"
#include "captions/CaptionFailure.h"
#include "captions/values/CaptionTrack.h"
#include "platform/tasks/Cancellation.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Runs each caption pass with the engine the choice names, and falls back from
// Whisper to the system recognizer when Whisper fails (never when the pass was
// cancelled). The first fallback of a run of the app carries a notice for the
// person. Lives on the main thread; the engines run on threads of their own.
class CaptionEngineRouter : public QObject
{
    Q_OBJECT
public:
    struct Pass {
        CaptionTrack track;
        CaptionEngineKind engine = CaptionEngineKind::apple;
        std::optional<QString> notice;
    };
    // One pass over a movie of `duration` seconds; blocks its (non-main) thread.
    using Engine = std::function<CaptionOutcome<CaptionTrack>(
        const QString& movieURL, double duration, const platform::tasks::Cancellation& task)>;
    using Choose = std::function<CaptionEngineKind()>;
    using Log = std::function<void(const QString& line)>;
    using Done = std::function<void(CaptionOutcome<Pass>)>;

    CaptionEngineRouter(Engine whisper, Engine apple, Choose choose, Log log = defaultLog, QObject* parent = nullptr);

    static void defaultLog(const QString& line);

    // Starts a pass from the main thread; `done` is called there once. `task`
    // cancels it.
    void transcribe(
        const QString& movieURL, double duration, std::shared_ptr<platform::tasks::Cancellation> task, Done done);

    // The reason of the last fallback; none at first and after a Whisper pass that worked.
    const std::optional<QString>& lastFallback() const { return lastFallback_; }

    // A short reason for the log and the notice.
    static QString why(const CaptionFailure& error);

signals:
    void lastFallbackChanged();

private:
    void runOff(const Engine& engine, const QString& movieURL, double duration,
        std::shared_ptr<platform::tasks::Cancellation> task, std::function<void(CaptionOutcome<CaptionTrack>)> then);
    void fallBack(const CaptionFailure& error, const QString& movieURL, double duration,
        std::shared_ptr<platform::tasks::Cancellation> task, Done done);
    void setLastFallback(const std::optional<QString>& reason);

    std::optional<QString> lastFallback_;
    Engine whisper_;
    Engine apple_;
    Choose choose_;
    Log log_;
    bool announced_ = false;
};
