#pragma once

#include <QString>

#include <optional>

namespace Surfaces
{

// What the app's menu-bar item shows at this moment.
struct MenuBarItemState {
    enum class Kind { countdown, starting, recording, paused, finishing, failed, idle, live };

    Kind kind = Kind::idle;
    int count = 0; // countdown
    double elapsed = 0; // recording, paused
    double progress = 0; // finishing
    QString headline; // failed

    static MenuBarItemState countdownState(int n) { return make(Kind::countdown, [n](auto& s) { s.count = n; }); }
    static MenuBarItemState startingState() { return make(Kind::starting, [](auto&) {}); }
    static MenuBarItemState recordingState(double e) { return make(Kind::recording, [e](auto& s) { s.elapsed = e; }); }
    static MenuBarItemState pausedState(double e) { return make(Kind::paused, [e](auto& s) { s.elapsed = e; }); }
    static MenuBarItemState finishingState(double p) { return make(Kind::finishing, [p](auto& s) { s.progress = p; }); }
    static MenuBarItemState failedState(const QString& h) { return make(Kind::failed, [&h](auto& s) { s.headline = h; }); }
    static MenuBarItemState idleState() { return {}; }
    static MenuBarItemState liveState() { return make(Kind::live, [](auto&) { }); }

    // Equal when the cases and the case's own payload are equal.
    bool operator==(const MenuBarItemState& other) const;

    // The short text drawn beside the glyph; none for failed, idle and live.
    std::optional<QString> text() const;
    // The spoken sentence of the state.
    QString accessibilityLabel() const;

private:
    template <typename Fill> static MenuBarItemState make(Kind kind, Fill fill)
    {
        MenuBarItemState state;
        state.kind = kind;
        fill(state);
        return state;
    }
};

// Elapsed seconds as the item's clock: "0:07", "62:05"; "--:--" for a time that cannot be one.
QString menuBarClock(double seconds);

} // namespace Surfaces
