#pragma once

#include <mutex>

// The one flag the preview's frame drawing shares with the player: true while the player
// stands still, so a paused preview shows a clean frame without motion. The player sets
// and clears it on the main thread; the render thread reads it.
class PreviewStillGate
{
public:
    bool value() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(bool value)
    {
        std::lock_guard lock(mutex_);
        value_ = value;
    }

private:
    mutable std::mutex mutex_;
    bool value_ = true;
};
