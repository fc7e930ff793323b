#include "render/StagingEnginePlan.h"

#include "capture/SpeechSpans.h"

#include <algorithm>
#include <cmath>

namespace
{

// Trim points this close to an end of the recording are no trim at all.
constexpr double kTrimSlack = 0.0005;

// The edit model's tolerance for comparing times.
constexpr double kTimeTolerance = 1e-6;

double unitCentre(double value, double extent)
{
    return std::clamp(value / extent, 0.0, 1.0);
}

} // namespace

EditPlan StagingEngine::plan(
    const AutoEdit::Result& from, const AutoEdit::Performance& performance, bool suggestPausesOnly)
{
    EditPlan plan;
    const double width = performance.recordedSize.width();
    const double height = performance.recordedSize.height();
    const bool knownSize = width > 0 && height > 0;

    plan.zooms.reserve(from.zooms.size());
    for (const auto& zoom : from.zooms) {
        const auto clicks = std::count_if(
            performance.actionPoints.begin(), performance.actionPoints.end(), [&](const AutoEdit::ActionPoint& p) {
                return p.t >= zoom.start - kTimeTolerance && p.t <= zoom.end + kTimeTolerance;
            });
        ZoomBlock block;
        block.id = QUuid::createUuid();
        block.start = zoom.start;
        block.end = zoom.end;
        block.centerX = knownSize ? unitCentre(zoom.x, width) : 0.5;
        block.centerY = knownSize ? unitCentre(zoom.y, height) : 0.5;
        block.scale = zoom.level;
        block.origin = ZoomBlock::Origin::clickCluster(int(std::max<std::ptrdiff_t>(clicks, 1)));
        plan.zooms.push_back(block);
    }

    plan.skips.reserve(from.skips.size());
    for (const auto& skip : from.skips)
        plan.skips.push_back(SkipDecision { IdleSpan { skip.start, skip.end }, suggestPausesOnly, skip.speed });

    if (from.trim.start > kTrimSlack)
        plan.trimIn = from.trim.start;
    if (std::isfinite(performance.duration) && from.trim.end < performance.duration - kTrimSlack)
        plan.trimOut = from.trim.end;
    return plan;
}

EditPlan StagingEngine::automaticPlan(const RawKivo& kivo, const std::vector<KeyEvent>& keys, bool suggestPausesOnly)
{
    const AutoEdit::Performance performance(kivo.track, keys, SpeechSpans::read(kivo.movieURL), kivo.duration);
    return plan(AutoEdit::make(performance), performance, suggestPausesOnly);
}
