#pragma once

#include "edit/ClipTimeline.h"
#include "edit/TimeRemap.h"

#include <optional>
#include <utility>

// What the preview plays next at a raw time: the pure decisions behind every tick of the
// editor's player. Pieces are taken in output order, so reordered clips play in their
// edited order; skips play by the player's rate, with no seeks.
namespace PlaybackRule
{

class Action
{
public:
    enum class Kind { play, jump, end };

    static Action play(double rate) { return Action(Kind::play, rate); }
    static Action jump(double to) { return Action(Kind::jump, to); }
    static Action end() { return Action(Kind::end, 0); }

    Kind kind() const { return kind_; }
    // The rate of `play`; 0 otherwise.
    double rate() const { return kind_ == Kind::play ? value_ : 0; }
    // The raw time of `jump`; 0 otherwise.
    double to() const { return kind_ == Kind::jump ? value_ : 0; }

    bool operator==(const Action&) const = default;

private:
    Action(Kind kind, double value)
        : kind_(kind)
        , value_(value)
    {
    }
    Kind kind_;
    double value_;
};

struct Decision {
    Action action;
    std::optional<int> piece;

    bool operator==(const Decision&) const = default;
};

// What to do at raw time `at` while playing piece `piece` (or none).
Decision decide(double at, std::optional<int> piece, const ClipTimeline& timeline);
// The rate of the first rate step holding `at`; 1 for none and for a rate that is not a
// positive finite number.
double rate(double at, const TimeRemap& remap);
// Where play() starts from raw time `from`.
double startTime(double from, const ClipTimeline& timeline);

// Where play() starts, and the piece it starts in, from the playhead at raw time `from` in
// piece `piece` (or none) at output time `output`. The end of the edit is decided by the
// output time: reordered clips can share a raw time (the last clip ending where the first
// begins), where a raw time alone cannot tell the end from the start.
struct Start {
    double raw = 0;
    std::optional<int> piece;

    bool operator==(const Start&) const = default;
};
Start startTime(double from, std::optional<int> piece, double output, const ClipTimeline& timeline);

} // namespace PlaybackRule
