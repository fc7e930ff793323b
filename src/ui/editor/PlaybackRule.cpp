#include "ui/editor/PlaybackRule.h"

#include <cmath>

namespace PlaybackRule
{

namespace
{
// A time this close before a piece's start still counts as inside it.
constexpr double kStartSlack = 0.0005;
// A piece counts as finished this close before its raw end.
constexpr double kEndSlack = 0.001;
// Pieces closer than this in raw time continue each other without a seek.
constexpr double kTouching = 0.002;
// play() from this close to the end of the edit starts over.
constexpr double kAtEnd = 0.02;
} // namespace

Decision decide(double at, std::optional<int> piece, const ClipTimeline& timeline)
{
    const auto& pieces = timeline.pieces();
    if (!std::isfinite(at) || pieces.empty())
        return { Action::end(), std::nullopt };
    if (piece && *piece >= 0 && size_t(*piece) < pieces.size() && at >= pieces[size_t(*piece)].rawStart - kStartSlack) {
        const size_t p = size_t(*piece);
        if (at >= pieces[p].rawEnd - kEndSlack) {
            if (p + 1 == pieces.size())
                return { Action::end(), int(p) };
            if (std::abs(pieces[p + 1].rawStart - pieces[p].rawEnd) < kTouching)
                return { Action::play(rate(at, timeline.rates())), int(p + 1) };
            return { Action::jump(pieces[p + 1].rawStart), int(p + 1) };
        }
        return { Action::play(rate(at, timeline.rates())), int(p) };
    }
    if (const std::optional<int> i = timeline.pieceIndexContainingRaw(at))
        return decide(at, i, timeline);
    std::optional<size_t> next;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].rawStart >= at && (!next || pieces[i].rawStart < pieces[*next].rawStart))
            next = i;
    }
    if (next)
        return { Action::jump(pieces[*next].rawStart), int(*next) };
    return { Action::end(), std::nullopt };
}

double rate(double at, const TimeRemap& remap)
{
    for (const TimeRemap::Step& step : remap.steps()) {
        if (step.mode.isCut())
            continue;
        if (step.span.start - kStartSlack <= at && at < step.span.end) {
            const double r = step.mode.rateValue();
            return std::isfinite(r) && r > 0 ? r : 1;
        }
    }
    return 1;
}

double startTime(double from, const ClipTimeline& timeline)
{
    const auto& pieces = timeline.pieces();
    if (pieces.empty())
        return 0;
    if (std::isfinite(from) && std::abs(from - pieces.back().rawEnd) >= kAtEnd) {
        const Decision d = decide(from, std::nullopt, timeline);
        if (d.action.kind() == Action::Kind::play)
            return from;
        if (d.action.kind() == Action::Kind::jump)
            return d.action.to();
    }
    return pieces.front().rawStart;
}

Start startTime(double from, std::optional<int> piece, double output, const ClipTimeline& timeline)
{
    const auto& pieces = timeline.pieces();
    if (pieces.empty())
        return { 0, std::nullopt };
    const Start over { pieces.front().rawStart, 0 };
    if (!std::isfinite(from) || !std::isfinite(output) || output >= timeline.duration() - kAtEnd)
        return over;
    const Decision d = decide(from, piece, timeline);
    if (d.action.kind() == Action::Kind::play)
        return { from, d.piece };
    if (d.action.kind() == Action::Kind::jump)
        return { d.action.to(), d.piece };
    return over;
}

} // namespace PlaybackRule
