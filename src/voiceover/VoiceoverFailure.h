#pragma once

#include <QString>

// Why a voiceover failed to start, why nothing was kept, or why a kept one ended
// before the person stopped it. Each case has a short headline and a body that
// says what happened, whether anything was lost, and the one thing to do.
//
// Equal when the case and every payload are equal.
class VoiceoverFailure
{
public:
    enum class Kind {
        inputRefused, // reason
        folderUnwritable, // path, reason
        nothingArrived, // seconds (waited)
        nothingWritten, // seconds (waited)
        inputSilent, // seconds (recorded)
        diskFilled, // seconds (kept)
        writeFailed, // reason, seconds (kept)
        inputStopped, // reason, seconds (kept)
        machineSlept, // seconds (kept)
        tooShort, // seconds (recorded)
        microphoneBlocked,
        noInputDevice,
        alreadyRecording,
        stillFinishing,
    };

    static VoiceoverFailure inputRefused(const QString& reason) { return { Kind::inputRefused, 0, reason }; }
    static VoiceoverFailure folderUnwritable(const QString& path, const QString& reason)
    {
        return { Kind::folderUnwritable, 0, reason, path };
    }
    static VoiceoverFailure nothingArrived(double waited) { return { Kind::nothingArrived, waited }; }
    static VoiceoverFailure nothingWritten(double waited) { return { Kind::nothingWritten, waited }; }
    static VoiceoverFailure inputSilent(double recorded) { return { Kind::inputSilent, recorded }; }
    static VoiceoverFailure diskFilled(double kept) { return { Kind::diskFilled, kept }; }
    static VoiceoverFailure writeFailed(const QString& reason, double kept)
    {
        return { Kind::writeFailed, kept, reason };
    }
    static VoiceoverFailure inputStopped(const QString& reason, double kept)
    {
        return { Kind::inputStopped, kept, reason };
    }
    static VoiceoverFailure machineSlept(double kept) { return { Kind::machineSlept, kept }; }
    static VoiceoverFailure tooShort(double recorded) { return { Kind::tooShort, recorded }; }
    static VoiceoverFailure microphoneBlocked() { return { Kind::microphoneBlocked }; }
    static VoiceoverFailure noInputDevice() { return { Kind::noInputDevice }; }
    static VoiceoverFailure alreadyRecording() { return { Kind::alreadyRecording }; }
    static VoiceoverFailure stillFinishing() { return { Kind::stillFinishing }; }

    Kind kind() const { return kind_; }
    // The seconds waited, recorded or kept, for the cases that carry them; 0 otherwise.
    double seconds() const { return seconds_; }
    // The reason of inputRefused, folderUnwritable, writeFailed and inputStopped.
    const QString& reason() const { return reason_; }
    // The display path of folderUnwritable.
    const QString& path() const { return path_; }

    QString headline() const;
    QString body() const;
    // The headline, one blank, the body: how the card shows a failure.
    QString sentence() const { return headline() + QLatin1Char(' ') + body(); }

    // A system description made fit to stand inside parentheses: blanks and full
    // stops trimmed from both ends; "no reason given" when nothing is left.
    static QString tidy(const QString& description);
    // A reason made into a sentence of its own: trimmed, ending in a full stop;
    // "No reason was given." for a blank one.
    static QString finished(const QString& reason);

    bool operator==(const VoiceoverFailure&) const = default;

private:
    VoiceoverFailure(Kind kind, double seconds = 0, const QString& reason = {}, const QString& path = {})
        : kind_(kind)
        , seconds_(seconds)
        , reason_(reason)
        , path_(path)
    {
    }

    Kind kind_;
    double seconds_;
    QString reason_;
    QString path_;
};
