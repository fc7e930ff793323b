#include "ui/recording/MenuBarItemState.h"

#include <cmath>

namespace Surfaces
{

namespace
{

// The percent a progress shows, truncated toward zero; a progress that is no number shows 0.
qint64 percent(double progress, bool clamp)
{
    if (!std::isfinite(progress))
        return 0;
    const double p = clamp ? (progress <= 0 ? 0 : std::min(progress, 1.0)) : progress;
    return qint64(std::trunc(p * 100));
}

} // namespace

bool MenuBarItemState::operator==(const MenuBarItemState& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::countdown:
        return count == other.count;
    case Kind::starting:
        return true;
    case Kind::recording:
    case Kind::paused:
        return elapsed == other.elapsed;
    case Kind::finishing:
        return progress == other.progress;
    case Kind::failed:
        return headline == other.headline;
    case Kind::idle:
    case Kind::live:
        return true;
    }
    return true;
}

std::optional<QString> MenuBarItemState::text() const
{
    switch (kind) {
    case Kind::countdown:
        return QString::number(count);
    case Kind::starting:
        return QStringLiteral("Starting");
    case Kind::recording:
    case Kind::paused:
        return menuBarClock(elapsed);
    case Kind::finishing:
        return QStringLiteral("Getting it ready %1%").arg(percent(progress, true));
    case Kind::failed:
    case Kind::idle:
    case Kind::live:
        return std::nullopt;
    }
    return std::nullopt;
}

QString MenuBarItemState::accessibilityLabel() const
{
    switch (kind) {
    case Kind::countdown:
        return QStringLiteral("Recording starts in %1. Click to cancel.").arg(count);
    case Kind::starting:
        return QStringLiteral("Kivo is starting the recording. Click to cancel.");
    case Kind::recording:
        return QStringLiteral("Recording, %1. Click to stop. The pause item is in the menu.").arg(menuBarClock(elapsed));
    case Kind::paused:
        return QStringLiteral("Paused at %1. Click to stop. Resume in the menu carries on.")
            .arg(menuBarClock(elapsed));
    case Kind::finishing:
        return QStringLiteral("Getting your kivo ready, %1 percent.").arg(percent(progress, false));
    case Kind::failed:
        return headline + QStringLiteral(" Click for what happened and the fix.");
    case Kind::idle:
        return QStringLiteral("Kivo. Click to record.");
    case Kind::live:
        return QStringLiteral("Kivo is live. Click to see the live bar.");
    }
    return {};
}

QString menuBarClock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 31'536'000)
        return QStringLiteral("--:--");
    const qint64 t = qint64(std::floor(seconds));
    const qint64 minutes = t / 60;
    const qint64 rest = t - 60 * minutes;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

} // namespace Surfaces
