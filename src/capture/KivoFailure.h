#pragma once

#include <QString>

// Why a recording did not start, ended before the person stopped it, or was
// not staged afterwards. Every case has a one-line headline and a body that
// says what happened, whether anything was lost, and what to do next.
//
// Equal when the case and the payloads are equal (a NaN time never is).
class KivoFailure
{
public:
    enum class Kind {
        screenPermissionRevoked, // atElapsed
        diskFull, // atElapsed
        captureStopped, // reason, atElapsed
        writerFailed, // reason
        stagingFailed, // reason
        deviceSentNoPicture, // name
        screenPermissionMissing,
        subjectGone,
        cameraPermissionMissing,
        deviceGone,
        diskFullBeforeFirstFragment, // the disk filled before any of the movie was kept
        trackUnwritten, // reason: the movie was kept, its pointer track is not on disk yet
    };

    static KivoFailure screenPermissionRevoked(double atElapsed)
    {
        return { Kind::screenPermissionRevoked, atElapsed };
    }
    static KivoFailure diskFull(double atElapsed) { return { Kind::diskFull, atElapsed }; }
    static KivoFailure captureStopped(const QString& reason, double atElapsed)
    {
        return { Kind::captureStopped, atElapsed, reason };
    }
    static KivoFailure writerFailed(const QString& reason) { return { Kind::writerFailed, 0, reason }; }
    static KivoFailure stagingFailed(const QString& reason) { return { Kind::stagingFailed, 0, reason }; }
    static KivoFailure deviceSentNoPicture(const QString& name) { return { Kind::deviceSentNoPicture, 0, name }; }
    static KivoFailure screenPermissionMissing() { return { Kind::screenPermissionMissing }; }
    static KivoFailure subjectGone() { return { Kind::subjectGone }; }
    static KivoFailure cameraPermissionMissing() { return { Kind::cameraPermissionMissing }; }
    static KivoFailure deviceGone() { return { Kind::deviceGone }; }
    static KivoFailure diskFullBeforeFirstFragment() { return { Kind::diskFullBeforeFirstFragment }; }
    static KivoFailure trackUnwritten(const QString& reason) { return { Kind::trackUnwritten, 0, reason }; }

    // The same failure with one more sentence at the end of its body: something else
    // about the same kivo the person needs to know.
    KivoFailure noting(const QString& sentence) const
    {
        KivoFailure noted = *this;
        noted.note_ = note_.isEmpty() ? sentence : note_ + QLatin1Char(' ') + sentence;
        return noted;
    }

    Kind kind() const { return kind_; }

    // Seconds of recording kept, for the three failures that happen while
    // rolling (screenPermissionRevoked, diskFull, captureStopped); 0 otherwise.
    double atElapsed() const { return atElapsed_; }
    bool carriesElapsed() const;
    // The reason of captureStopped, writerFailed, stagingFailed and trackUnwritten; empty otherwise.
    QString reason() const;
    // The device's display name of deviceSentNoPicture; empty otherwise.
    QString name() const;

    QString headline() const;
    QString body() const;

    // Minutes and seconds, "%02d:%02d" of the rounded seconds; "--:--" for a
    // time that is not finite, negative, or a year or more.
    static QString clock(double seconds);
    // A duration in words: "1 second", "2.5 seconds", "12 seconds".
    static QString spoken(double seconds);

    bool operator==(const KivoFailure&) const = default;

private:
    QString caseBody() const;
    KivoFailure(Kind kind, double atElapsed = 0, const QString& text = {})
        : kind_(kind)
        , atElapsed_(atElapsed)
        , text_(text)
    {
    }

    Kind kind_;
    double atElapsed_;
    QString text_; // the reason or the name, as the case says
    QString note_; // appended to the body
};
