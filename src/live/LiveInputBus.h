#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Pointer and clicks on their way from the event monitors (main thread) to the live
// moment source (render queue), in unit coordinates of the captured area.
class LiveInputBus
{
public:
    using Point = std::pair<double, double>;

    static constexpr int pendingLimit = 32;

    struct Drained {
        std::optional<Point> pointer;
        std::vector<Point> clicks; // oldest first
    };

    // A click with a coordinate that is not finite is ignored; beyond the limit of
    // pending clicks it is dropped, so a stalled render never grows the list.
    void postClick(double unitX, double unitY);

    // The newest pointer; it may lie outside 0...1 when off the captured area.
    void setPointer(double unitX, double unitY);

    // The pointer (which stays) and every pending click (which leave).
    Drained drain();

private:
    std::mutex lock;
    std::optional<Point> pointer;
    std::vector<Point> clicks;
};

// The live bar's switches and the quality ladder's motion-effects switch, read by the
// moment source on the render queue.
class LiveSwitches
{
public:
    struct State {
        bool bubble = true;
        bool zoomOnClicks = true;
        bool motionEffects = true;

        friend bool operator==(const State&, const State&) = default;
    };

    State state() const
    {
        std::lock_guard guard(lock);
        return state_;
    }
    void setBubble(bool on) { set(&State::bubble, on); }
    void setZoomOnClicks(bool on) { set(&State::zoomOnClicks, on); }
    void setMotionEffects(bool on) { set(&State::motionEffects, on); }

private:
    void set(bool State::*field, bool on)
    {
        std::lock_guard guard(lock);
        state_.*field = on;
    }

    mutable std::mutex lock;
    State state_;
};
