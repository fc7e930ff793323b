#pragma once

#include "capture/CursorTrack.h"
#include "capture/KeystrokeTrack.h"
#include "capture/VoiceDucking.h"

#include <QHashFunctions>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

// The first edit of a recording, made with no work from the person: the dead
// ends trimmed, dead air sped up, zooms where the person clicked or typed. Pure
// value code over the pointer and key tracks; safe on any thread.
class AutoEdit
{
public:
    AutoEdit() = delete;

    enum class Subject { screen, window, area, phone };
    static QString rawValue(Subject subject);
    static std::optional<Subject> subjectFromRaw(const QString& raw);

    // Points of the track's space relative to the recorded frame's origin.
    struct PointerSample {
        double t = 0; // seconds of movie time
        double x = 0;
        double y = 0;
        bool operator==(const PointerSample&) const = default;
    };

    // A click or a key, with the pointer position at that moment.
    struct ActionPoint {
        double t = 0;
        double x = 0;
        double y = 0;
        bool operator==(const ActionPoint&) const = default;
    };

    struct Performance {
        double duration = 0; // seconds
        Subject subject = Subject::screen;
        QSizeF recordedSize; // points
        std::vector<PointerSample> pointer;
        std::vector<double> activity; // seconds, in no particular order
        std::vector<ActionPoint> actionPoints;
        std::vector<VoiceDucking::Span> speech;

        Performance() = default;
        // Built from a kivo's pointer track and key presses; with no subject
        // given it is inferred from the track (a window when it has frames).
        Performance(const CursorTrack& track, const std::vector<KeyEvent>& keys, std::vector<VoiceDucking::Span> speech,
            double duration, std::optional<Subject> subject = std::nullopt);

        bool operator==(const Performance&) const = default;
    };

    struct Skip {
        double start = 0;
        double end = 0;
        double speed = 1; // how many times faster the stretch plays
        bool operator==(const Skip&) const = default;
    };

    struct Zoom {
        double start = 0;
        double end = 0;
        double level = 1; // magnification
        double x = 0; // centre, in the action points' units
        double y = 0;
        bool operator==(const Zoom&) const = default;
    };

    // The part of the recording that is kept.
    struct Trim {
        double start = 0;
        double end = 0;
        bool operator==(const Trim&) const = default;
    };

    struct Result {
        std::vector<Skip> skips; // in time order
        std::vector<Zoom> zooms; // in time order
        Trim trim;
        bool operator==(const Result&) const = default;
    };

    // Zoom levels for every subject but a phone, largest first.
    static constexpr double zoomLevels[] = { 2.4, 1.8, 1.4 };

    static Result make(const Performance& performance);

    // "4×" for a whole factor, "2.5×" otherwise.
    static QString speedLabel(double speed);

    // The one-line description of what the automatic edit did.
    static QString summary(const Result& result, double duration, bool deadAirSpedUp, bool cursorSmoothed);

private:
    struct Cleaned;
    static Trim makeTrim(const Cleaned& cleaned, double duration);
    static std::vector<Skip> makeSkips(const Cleaned& cleaned, const Trim& trim);
    static std::vector<Zoom> makeZooms(
        const Cleaned& cleaned, Subject subject, QSizeF size, const Trim& trim, const std::vector<Skip>& skips);
};

// A subject hashes by its raw value.
inline size_t qHash(AutoEdit::Subject subject, size_t seed = 0)
{
    return qHash(AutoEdit::rawValue(subject), seed);
}
