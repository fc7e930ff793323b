#pragma once

#include "edit/EditPlanElements.h"
#include "edit/Voiceover.h"
#include "ui/editor/strip/StripLayout.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace Surfaces
{

// The fixed measures of the strip's film row and where its tiles, marks and level bars
// stand: pure functions, drawn by the film's items.
namespace Film
{
constexpr double kTilePitch = 46 * 1.6;
constexpr double kTileWidth = kTilePitch - 1; // a 1-point seam of film between tiles
constexpr double kBandHeight = 46;
constexpr double kLipHeight = 14;
constexpr double kRowHeight = 60;
// The largest generated thumbnail, in pixels.
constexpr double kImageWidth = 184 * 1.6;
constexpr double kImageHeight = 184;
// A generated frame may lie this far (seconds) before or after the time asked for.
constexpr double kFrameTolerance = 0.05;

struct Cell {
    double x = 0; // the tile's left edge, relative to the group
    double t = 0; // the raw time it shows
    bool operator==(const Cell&) const = default;
};

// The tiles of a group: at a fixed pitch from its left edge, their times spread evenly
// over the whole group.
std::vector<Cell> cells(const StripLayout::Group& group, const StripLayout& layout);
// The times of every tile, group after group.
std::vector<double> frameTimes(const StripLayout& layout);
// The empty x ranges between consecutive clip spans.
std::vector<StripLayout::Range> gaps(const StripLayout& layout);
} // namespace Film

// The trim frame's yellow strips: the stretches of 0...width not in a gap.
namespace TrimFrame
{
std::vector<StripLayout::Range> strips(double width, const std::vector<StripLayout::Range>& gaps);
} // namespace TrimFrame

// The shaded stretches of dead air that play sped up, over one group's band, in x
// relative to the group.
namespace SkipMarks
{
struct Mark {
    double x0 = 0;
    double x1 = 0;
    std::vector<StripLayout::Range> stripes;
    bool operator==(const Mark&) const = default;
};
std::vector<Mark> marks(
    const std::vector<SkipDecision>& skips, const StripLayout::Group& group, double scale, bool deadAir);
} // namespace SkipMarks

// The lip's level bars under one group, in x relative to the group, for a lip `width`
// × `height`. `kivoLevel(t)` answers the recording's bar at raw t, `voiceLevel(id, t)`
// a voiceover's at t seconds after its start.
namespace Lip
{
struct Bar {
    double x = 0;
    double y = 0;
    double height = 0;
    bool voice = false;
    bool operator==(const Bar&) const = default;
};
constexpr double kBarPitch = 3;
constexpr double kBarWidth = 2;
std::vector<Bar> bars(const StripLayout::Group& group, double scale, double width, double height,
    const QList<Voiceover>& voiceovers, const std::function<double(double)>& kivoLevel,
    const std::function<double(const QUuid&, double)>& voiceLevel);
} // namespace Lip

} // namespace Surfaces
