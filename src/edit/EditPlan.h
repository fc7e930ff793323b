#pragma once

#include "edit/EditPlanElements.h"
#include "edit/KivoClip.h"
#include "edit/TimeRemap.h"
#include "edit/ZoomBlock.h"
#include "platform/files/Files.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>
#include <utility>
#include <vector>

// The edit of one kivo: what of the raw recording is removed or sped up, where
// the picture zooms, what is masked, which transitions play, and the camera
// bubble's settings. A plain value; every time in it is raw seconds, every
// position unit coordinates of the recorded picture.
//
// The kept time is either what `clips` covers (when the list is present, even
// empty) or, without a list, trimIn...trimOut minus the cuts.
struct EditPlan {
    // A kept stretch of raw time between removals and split points.
    struct Segment {
        double start = 0;
        double end = 0;

        bool operator==(const Segment&) const = default;

        // "seg-" and the start in milliseconds, rounded half away from zero.
        QString id() const;
    };

    // The transition in force at a moment: 0 < phase <= 1, 1 meaning the
    // picture is fully covered.
    struct TransitionPhase {
        TransitionSpec::Kind kind = TransitionSpec::Kind::dipToBlack;
        double phase = 0;

        bool operator==(const TransitionPhase&) const = default;
    };

    // Fields in the order of their coding keys.
    std::vector<ZoomBlock> zooms;
    std::vector<SkipDecision> skips;
    // "bl", "br", "tl", "tr", or "off" for no bubble.
    std::optional<QString> cameraCorner;
    std::optional<double> cameraX;
    std::optional<double> cameraY;
    std::vector<MaskRegion> masks;
    std::optional<double> cameraScale;
    // The raw value of a CameraShape, kept as text so an unknown shape survives.
    std::optional<QString> cameraShape;
    std::optional<double> trimIn;
    std::optional<double> trimOut;
    std::vector<CutRange> cuts;
    std::optional<bool> cameraMirror;
    std::optional<bool> cameraBorder;
    std::vector<double> splits;
    std::optional<TransitionSpec> fadeIn;
    std::optional<TransitionSpec> fadeOut;
    std::vector<TapMark> taps;
    std::optional<std::vector<KivoClip>> clips;

    bool operator==(const EditPlan&) const = default;

    // MARK: JSON and files

    // Puts the plan's keys into `object` beside whatever keys it already holds
    // (the edits file of format 2 shares one object with the plan). Lists are
    // always written, optional values only when set. Fails, leaving `object`
    // as it was, when the plan holds a number that is not finite; the error
    // names the field.
    std::expected<void, QString> encode(QJsonObject& object) const;

    // Reads the plan's keys from `object`, ignoring every other key. Never
    // fails: what cannot be read is left empty or unset and one notice line
    // says so. `sourceName` (the file's name) begins the notices; a null
    // QString stands for no name.
    static EditPlan decode(const QJsonObject& object, const QString& sourceName = QString());

    // The plan alone as a file's bytes: sorted keys, pretty-printed.
    std::expected<QByteArray, platform::files::FileError> encoded() const;

    // Writes the bare plan atomically beside the movie, as "edits.json" or
    // "rendered.json"; on failure any earlier file is left as it was.
    std::expected<void, platform::files::FileError> write(const QString& besideMovie) const;
    std::expected<void, platform::files::FileError> writeRendered(const QString& besideMovie) const;

    // Reads one plan file. Nothing, and no log line, when there is no file;
    // nothing and one log line when the file cannot be read or is not a JSON
    // object. The file is never changed.
    static std::optional<EditPlan> decode(const QString& at);

    // MARK: Time queries (D is the recording's raw duration in seconds)

    // The spans of the skips that play sped up, in plan order.
    std::vector<IdleSpan> activeSkips() const;
    // The same skips as (span, rate) pairs.
    std::vector<std::pair<IdleSpan, double>> activeSegments() const;

    // The cut and rate steps, sorted by start. With a clip list, the gaps
    // between the clips are the cuts and the plan's own cuts and trims play no part.
    std::vector<TimeRemap::Step> steps(double rawDuration) const;
    static std::vector<TimeRemap::Step> steps(const std::vector<std::pair<IdleSpan, double>>& skips,
        const std::vector<CutRange>& cuts, std::optional<double> trimIn, std::optional<double> trimOut,
        double rawDuration);
    // The spans of the cut steps.
    std::vector<IdleSpan> removedSpans(double rawDuration) const;
    // The spans of every step: the stretches whose recorded sound is left out.
    std::vector<IdleSpan> droppedAudioSpans(double rawDuration) const;
    // The kept stretches, divided at the split points.
    std::vector<Segment> segments(double rawDuration) const;

    // The transition in force at a raw time. Called for every rendered frame:
    // one pass over the cuts, no allocation.
    std::optional<TransitionPhase> transition(double atRaw, double rawDuration) const;
    // The masks showing at a raw time (start <= t < end), in plan order.
    // (Named apart from the `masks` field, which C++ cannot overload.)
    std::vector<MaskRegion> masksAt(double at) const;

    // The plan without the zoom of that id; with no id, the plan as it is.
    EditPlan suspending(std::optional<QUuid> zoomID) const;

    // MARK: Clips

    // The plan's clips: its cleaned list, or without a list one clip per
    // segment, with an id derived from the segment's start.
    std::vector<KivoClip> resolvedClips(double rawDuration) const;
    // Rewrites trimIn, trimOut, cuts and splits from the clip list, so the
    // queries that read them agree with the clips. No list: nothing changes.
    void projectClips(double rawDuration);
};
