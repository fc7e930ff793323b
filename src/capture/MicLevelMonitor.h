#pragma once

#include "platform/audio/SoundServer.h"

#include <functional>
#include <memory>
#include <optional>

// Drives the record panel's level meter before a recording: listens to one
// microphone and reports a level from 0 to 1 at most about eleven times a second.
// It records nothing. A stopped monitor is not restarted; the panel makes a new one.
class MicLevelMonitor
{
public:
    using OnLevel = std::function<void(double level)>;

    // Turns audio into levels, at most one per 0.09 seconds.
    struct Gauge {
        std::optional<double> lastSent; // seconds on the caller's clock

        // The level of a block arriving at `now`, or none when it came too soon after
        // the last one or has no channels. The loudest channel's average power counts.
        std::optional<double> take(const float* interleaved, int frameCount, int channels, double now);
    };

    // Starts listening to `device`; none, with a log line, when it cannot be opened.
    // `onLevel` is called on the sound client's thread.
    static std::unique_ptr<MicLevelMonitor> make(const platform::audio::AudioSource& device, OnLevel onLevel);

    ~MicLevelMonitor(); // stops
    void stop();

    const QString& deviceID() const { return deviceID_; }

    // The meter's level for an average power in decibels: -50 dB or quieter is 0,
    // 0 dB or louder is 1, linear between; 0 for a power that is not finite.
    static double level(float averagePowerDecibels);
    // The average power of one channel in decibels (of its root mean square).
    static float averagePower(const float* interleaved, int frameCount, int channels, int channel);

private:
    MicLevelMonitor() = default;

    QString deviceID_;
    Gauge gauge;
    OnLevel onLevel;
    std::unique_ptr<platform::audio::AudioStream> stream;
};
