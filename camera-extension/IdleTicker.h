#pragma once

// When the idle card replaces Kivo's frames: the ticker fires every tickSeconds and
// sends the card once more than idleAfterSeconds have passed since the last frame.
namespace IdleTicker
{

inline constexpr double tickSeconds = 0.1;
inline constexpr double idleAfterSeconds = 1.0;

// `lastSinkFrameUptime` is 0 before the first frame, so the card shows at once.
inline bool cardDue(double nowUptime, double lastSinkFrameUptime)
{
    return nowUptime - lastSinkFrameUptime > idleAfterSeconds;
}

} // namespace IdleTicker
