#pragma once

#include "captions/CaptionFailure.h"
#include "captions/OneShotOutcome.h"
#include "captions/values/CaptionTrack.h"
#include "platform/tasks/Cancellation.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Turns a kivo's speech into caption lines through the computer's own recognizer,
// under a time limit, and groups timed words into lines for both engines.
//
// The passes block the calling thread until they end (never call them on the main
// thread); `awaiting` is the caller's cancellation, which ends a pass at once.
class CaptionTranscriber
{
public:
    // Shared with the Whisper engine, so it stands on its own (CaptionFailure.h).
    using CaptionError = ::CaptionError;

    // A word on the movie's own time axis, in seconds.
    struct Word {
        QString text;
        double start = 0;
        double duration = 0;
        friend bool operator==(const Word&, const Word&) = default;
    };
    using Words = std::vector<Word>;

    // Work a pass has started.
    class Run
    {
    public:
        virtual ~Run() = default;
        virtual void cancel() = 0;
    };

    // The one outcome of one pass, shared by the work, the watchdog and the caller's
    // cancellation.
    class Pass : public OneShotOutcome<Words>
    {
    public:
        void attach(std::shared_ptr<Run> run);
        void attach(std::shared_ptr<platform::tasks::Cancellation> watchdog);

    private:
        std::vector<Cancel> takeAll() override;
        Cancel run_;
        Cancel watchdog_;
    };

    // Waits `seconds`; false when the waiting task was cancelled first.
    using Sleep = std::function<bool(double seconds, const platform::tasks::Cancellation& task)>;
    using Completion = std::function<void(CaptionOutcome<Words>)>;
    using Start = std::function<std::shared_ptr<Run>(Completion)>;

    static bool defaultSleep(double seconds, const platform::tasks::Cancellation& task);

    // True when the recognizer may be used; asks nobody here.
    static bool requestAccess();
    static CaptionOutcome<bool> hasAudioTrack(const QString& url);

    // One pass of the system recognizer over the movie's sound.
    static CaptionOutcome<CaptionTrack> transcribe(const QString& audioURL, double kivoDuration, const QString& locale,
        const platform::tasks::Cancellation* awaiting = nullptr);
    // The time limit of a pass over a kivo of `kivoDuration` seconds.
    static double timeLimit(double kivoDuration);

    // Runs the work that `start` begins until its outcome, `timeout` or the caller's
    // cancellation, whichever comes first.
    static CaptionOutcome<Words> run(double timeout, const Sleep& sleep, const Start& start,
        const platform::tasks::Cancellation* awaiting = nullptr);

    // Words to lines of at most `maxWords`, a new line after a pause over `gap` s.
    static std::vector<CaptionLine> lines(const Words& from, int maxWords, double gap);
    static QString join(const std::vector<QString>& words);
    // Whether a character (one grapheme cluster) is of a script written without
    // spaces between words; false for none.
    static bool isUnspacedScript(const std::optional<QString>& character);

    // The first and last grapheme clusters of a text; none when it is empty.
    static std::optional<QString> firstCharacter(const QString& text);
    static std::optional<QString> lastCharacter(const QString& text);
};
