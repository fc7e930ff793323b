#pragma once

#include "capture/KivoFailure.h"
#include "capture/RawKivo.h"
#include "platform/files/Files.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

// One recording: from start to the outcome handed back at stop.
class CaptureSession
{
public:
    // How a recording ended.
    class Outcome
    {
    public:
        enum class Kind {
            cut, // stopped normally
            endedEarly, // stopped on its own; the movie up to the failure is kept and complete
            never, // nothing usable was recorded; no movie is left
        };

        static Outcome cut(const RawKivo& kivo) { return Outcome(Kind::cut, kivo, std::nullopt); }
        static Outcome endedEarly(const RawKivo& kivo, const KivoFailure& failure)
        {
            return Outcome(Kind::endedEarly, kivo, failure);
        }
        static Outcome never(const KivoFailure& failure) { return Outcome(Kind::never, std::nullopt, failure); }

        Kind kind() const { return kind_; }
        // The recording, for cut and endedEarly.
        const std::optional<RawKivo>& kivo() const { return kivo_; }
        // The failure, for endedEarly and never.
        const std::optional<KivoFailure>& failure() const { return failure_; }

        bool operator==(const Outcome&) const = default;

    private:
        Outcome(Kind kind, std::optional<RawKivo> kivo, std::optional<KivoFailure> failure)
            : kind_(kind)
            , kivo_(std::move(kivo))
            , failure_(std::move(failure))
        {
        }

        Kind kind_;
        std::optional<RawKivo> kivo_;
        std::optional<KivoFailure> failure_;
    };

    // The capture settings worked out for a window, area or display subject.
    struct ResolvedScreen {
        quint32 displayID = 0; // the display the subject lies on (platform/screen/DisplayID.h)
        QRectF subjectFrame; // global display points: display bounds, window frame or the area
        double scale = 1; // pixels per point of that display
        qint64 pixelWidth = 0; // the recorded picture
        qint64 pixelHeight = 0;
        bool systemAudioWanted = false; // the "systemAudio" switch when the subject was resolved
        bool operator==(const ResolvedScreen&) const = default;
    };

    // The movie's file name for a recording started at `now`:
    // "Kivo yyyy-MM-dd 'at' HH.mm.ss.mov" in the current time zone, whatever
    // the locale.
    static QString kivoFilename(const QDateTime& now);

    // Creates the movie file of a recording started at `now` in `folder` and
    // returns its path. The folder is made with any missing parents. The file
    // is created empty and exclusively: when a recording started in the same
    // second already has the name, this one gets " 2", " 3", ... before
    // ".mov". No existing file is ever opened, truncated or removed, so the
    // writer may open the returned path for writing, and a failed start may
    // remove it.
    static std::expected<QString, platform::files::FileError> makeMovieFile(
        const QString& folder, const QDateTime& now);

    // Whether a failed write's errno says the disk or the quota is full.
    static bool isDiskFull(int errorCode);
};
