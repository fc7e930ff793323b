#include "live/LiveMomentSource.h"

#include "platform/tasks/Uptime.h"
#include "stage/StagingEngineImages.h"

#include <algorithm>
#include <cmath>

namespace
{

double unit(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

double LiveMomentSource::clickLifeFor(ClickStyle style)
{
    // The live preview's marks must fade exactly as the staged movie's do.
    return StagingEngine::clickLifetime(style);
}

void LiveMomentSource::dressFor(const StageSpec& spec)
{
    clickRings = spec.clickStyle != ClickStyle::none;
    clickLife = clickLifeFor(spec.clickStyle);
    hidesIdleCursor = spec.cursorHideWhenIdle;
}

StageMoment LiveMomentSource::moment(double t, double dt) const
{
    const LiveSwitches::State on = switches ? switches->state() : LiveSwitches::State {};
    const bool rings = clickRings && on.motionEffects;

    // Turning the zoom switch either way shows the whole picture at once.
    if (on.zoomOnClicks != zoomWasOn) {
        director.reset();
        zoomWasOn = on.zoomOnClicks;
    }

    if (inputs) {
        const LiveInputBus::Drained drained = inputs->drain();
        if (drained.pointer && std::isfinite(drained.pointer->first) && std::isfinite(drained.pointer->second)) {
            pointerX = unit(drained.pointer->first);
            pointerY = unit(drained.pointer->second);
            hasPointer = true;
        }
        for (const auto& [rawX, rawY] : drained.clicks) {
            if (!std::isfinite(rawX) || !std::isfinite(rawY))
                continue;
            const double x = unit(rawX);
            const double y = unit(rawY);
            if (rings) {
                const bool full = clicks.size() >= size_t(rememberedLimit);
                clicks.push_back({ t, x, y });
                if (full)
                    clicks.erase(clicks.begin());
            }
            if (on.zoomOnClicks)
                director.click(x, y);
        }
    }

    ZoomState zoom;
    if (on.zoomOnClicks)
        zoom = director.advance(dt);

    StageMoment result;
    if (hasPointer) {
        if (!spring)
            spring = CursorSpring { pointerX, pointerY, 0, 0, 0 };
        const auto [sx, sy] = spring->advance(pointerX, pointerY, dt);
        if (zoom.scale > 1.01) {
            // Part of the way toward the cursor, more the deeper the zoom.
            const double pull = std::min(zoom.scale - 1.0, 1.0) * 0.35;
            zoom.centerX += pull * (sx - zoom.centerX);
            zoom.centerY += pull * (sy - zoom.centerY);
        }
        const auto previous = previousSmoothed.value_or(std::pair(sx, sy));
        const double opacity = hidesIdleCursor ? idle.advance(sx, sy, dt) : 1.0;
        previousSmoothed = std::pair(sx, sy);
        result.cursor = StageMoment::Cursor { sx, sy, previous.first, previous.second, float(opacity), 0.0 };
    }

    result.zoom = zoom;
    result.zoomVelocity = on.motionEffects && dt > 0 ? std::abs(zoom.scale - previousScale) / dt * 0.1 : 0.0;
    previousScale = zoom.scale;

    if (rings && clickLife > 0) {
        for (const RememberedClick& click : clicks) {
            const double age = t - click.t;
            if (age >= 0 && age < clickLife)
                result.clicks.push_back({ click.x, click.y, age / clickLife });
        }
    }
    result.keycapTime = t;

    if (on.bubble && cameraBox) {
        const double now = uptime ? uptime() : platform::tasks::uptimeSeconds();
        const LiveFrameBox::Snapshot camera = cameraBox->snapshot();
        if (camera.arrivedAtUptime && camera.buffer && now - *camera.arrivedAtUptime <= cameraFreshness)
            result.cameraFrame = *camera.buffer;
    }
    return result;
}
