#include "ui/recording/RecordPanelState.h"

#include "ui/firstrun/FirstRunModel.h"

#include <cmath>

namespace Surfaces
{

namespace RecordSources
{

const std::vector<RecordSource>& allCases()
{
    static const std::vector<RecordSource> cases { RecordSource::screen, RecordSource::window, RecordSource::area,
        RecordSource::iphone };
    return cases;
}

QString rawValue(RecordSource source)
{
    switch (source) {
    case RecordSource::screen:
        return QStringLiteral("screen");
    case RecordSource::window:
        return QStringLiteral("window");
    case RecordSource::area:
        return QStringLiteral("area");
    case RecordSource::iphone:
        return QStringLiteral("iphone");
    }
    return {};
}

std::optional<RecordSource> fromRawValue(const QString& raw)
{
    for (RecordSource source : allCases())
        if (rawValue(source) == raw)
            return source;
    return std::nullopt;
}

} // namespace RecordSources

QString WindowChoice::label() const
{
    if (!app.isEmpty() && app != title)
        return title + QStringLiteral(" · ") + app;
    return title;
}

namespace
{

// Halves away from zero, whatever the locale: the hint is never grouped.
QString wholeNumber(double value)
{
    return QString::number(qint64(std::round(value)));
}

RecordHint plain(const QString& symbol, const QString& text)
{
    return RecordHint { symbol, text, false, std::nullopt };
}

} // namespace

RecordHint RecordPanelState::staleHint(ScreenGrant::Stale stale)
{
    switch (stale) {
    case ScreenGrant::Stale::manualSteps:
        return { QStringLiteral("exclamationmark.triangle.fill"), removeAndAddSentence, true,
            RecordHint::Fix::openScreenSettings };
    }
    return {};
}

std::optional<WindowChoice> RecordPanelState::pickedWindow() const
{
    if (!pickedWindowID)
        return std::nullopt;
    for (const WindowChoice& choice : windows)
        if (choice.id == *pickedWindowID)
            return choice;
    return std::nullopt;
}

void RecordPanelState::setWindows(std::vector<WindowChoice> list)
{
    windows = std::move(list);
    if (pickedWindowID && !pickedWindow())
        pickedWindowID.reset();
}

RecordHint RecordPanelState::hint() const
{
    // A plugged-in device is recorded without the screen, so it never shows a screen problem.
    if (source == RecordSource::iphone) {
        if (iPhoneName)
            return plain(
                QStringLiteral("iphone"), *iPhoneName + QStringLiteral(", connected by cable. Turn it on to start."));
        return plain(QStringLiteral("cable.connector"),
            QStringLiteral("Plug in your capture device with a cable. It shows here by name."));
    }
    if (!screenGranted) {
        if (screenStale)
            return staleHint(*screenStale);
        return { QStringLiteral("exclamationmark.triangle.fill"),
            QStringLiteral("Kivo can’t see your screen yet. Turn on the X server's MIT-SHM and Composite "
                           "extensions."),
            true, RecordHint::Fix::openScreenSettings };
    }
    if (!screenUsable)
        return { QStringLiteral("arrow.clockwise"),
            QStringLiteral("Kivo can see your screen now, and only a fresh start uses it, so reopen Kivo to record."),
            true, RecordHint::Fix::reopen };
    switch (source) {
    case RecordSource::screen:
        return plain(QStringLiteral("display"), QStringLiteral("The whole screen. Kivo leaves its own windows out."));
    case RecordSource::window:
        if (const auto picked = pickedWindow())
            return plain(QStringLiteral("macwindow"),
                QStringLiteral("Recording the ") + (picked->app.isEmpty() ? picked->title : picked->app)
                    + QStringLiteral(" window. Click another window to switch."));
        if (!windows.empty())
            return plain(QStringLiteral("hand.point.up.left"), QStringLiteral("Pick a window to record it."));
        return plain(QStringLiteral("hand.point.up.left"),
            QStringLiteral("No windows to record yet. Open the app you want, then pick its window here."));
    case RecordSource::area:
        if (area)
            return plain(QStringLiteral("rectangle.dashed"),
                QStringLiteral("Drag the frame to choose. ") + wholeNumber(area->width()) + QStringLiteral(" × ")
                    + wholeNumber(area->height()));
        return plain(QStringLiteral("rectangle.dashed"),
            QStringLiteral("Press Record, then drag a frame around what to record. Esc cancels."));
    case RecordSource::iphone:
        break;
    }
    return {};
}

RecordDecision RecordPanelState::decision() const
{
    const RecordHint shown = hint();
    if (shown.isProblem)
        return { RecordDecision::Explain { shown } };
    switch (source) {
    case RecordSource::screen:
        return { RecordDecision::StartScreen {} };
    case RecordSource::window:
        if (const auto picked = pickedWindow())
            return { RecordDecision::StartWindow { picked->id } };
        return { RecordDecision::Explain { shown } };
    case RecordSource::area:
        if (area)
            return { RecordDecision::StartArea { *area } };
        return { RecordDecision::PickAreaThenStart {} };
    case RecordSource::iphone:
        if (iPhoneName)
            return { RecordDecision::StartIPhone {} };
        return { RecordDecision::Explain { shown } };
    }
    return { RecordDecision::Explain { shown } };
}

bool RecordPanelState::recordEnabled() const
{
    switch (source) {
    case RecordSource::screen:
    case RecordSource::area:
        return true;
    case RecordSource::iphone:
        return iPhoneName.has_value();
    case RecordSource::window:
        // A screen problem keeps Record pressable so that it explains; a missing pick alone does not.
        return pickedWindow().has_value() || hint().isProblem;
    }
    return true;
}

} // namespace Surfaces
