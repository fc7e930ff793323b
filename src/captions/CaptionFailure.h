#pragma once

#include <QString>

#include <expected>
#include <variant>

// Why a caption pass made no track.
class CaptionError
{
public:
    enum class Kind { timedOut, unavailable, denied, noAudio, cancelled };

    static CaptionError timedOut(double seconds) { return CaptionError(Kind::timedOut, seconds); }
    static CaptionError unavailable() { return CaptionError(Kind::unavailable); }
    static CaptionError denied() { return CaptionError(Kind::denied); }
    static CaptionError noAudio() { return CaptionError(Kind::noAudio); }
    static CaptionError cancelled() { return CaptionError(Kind::cancelled); }

    Kind kind() const { return kind_; }
    // The time limit of a timed-out pass; 0 for the other kinds.
    double seconds() const { return seconds_; }

    // The sentence shown to the person.
    QString description() const;
    // A time limit in words: "60 seconds", "2 minutes".
    static QString spell(double seconds);

    bool operator==(const CaptionError& other) const
    {
        return kind_ == other.kind_ && (kind_ != Kind::timedOut || seconds_ == other.seconds_);
    }

private:
    explicit CaptionError(Kind kind, double seconds = 0)
        : kind_(kind)
        , seconds_(seconds)
    {
    }
    Kind kind_;
    double seconds_;
};

// What a caption pass fails with: one of its own errors, the cancellation of the work
// that awaited it, or an error of a lower layer passed on unchanged.
struct CaptionFailure {
    // The awaiting work was cancelled (the Whisper engine's way of ending early; the
    // system pass reports CaptionError::cancelled instead).
    struct TaskCancelled {
        friend bool operator==(const TaskCancelled&, const TaskCancelled&) = default;
    };
    // An error of the movie reader, the recognizer or the model, with where it came
    // from ("KivoMedia", "KivoSpeech", "KivoWhisper", "KivoCaptions"), its code and
    // its sentence.
    struct Passed {
        QString domain;
        int code = 0;
        QString description;
        friend bool operator==(const Passed&, const Passed&) = default;
    };

    std::variant<CaptionError, TaskCancelled, Passed> error;

    CaptionFailure(CaptionError e)
        : error(e)
    {
    }
    CaptionFailure(TaskCancelled e)
        : error(e)
    {
    }
    CaptionFailure(Passed e)
        : error(std::move(e))
    {
    }

    QString description() const;
    const CaptionError* captionError() const { return std::get_if<CaptionError>(&error); }
    const Passed* passed() const { return std::get_if<Passed>(&error); }
    bool isTaskCancelled() const { return std::holds_alternative<TaskCancelled>(error); }

    friend bool operator==(const CaptionFailure&, const CaptionFailure&) = default;
};

template <class T> using CaptionOutcome = std::expected<T, CaptionFailure>;
