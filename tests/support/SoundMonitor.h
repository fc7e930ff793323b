#pragma once

// What the sound server's default output plays, heard on its monitor, for the tests of
// anything that makes sound.

#include "platform/audio/SoundServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace kivo::test
{

class SoundMonitor
{
public:
    // A tenth of a second of stereo at 48 kHz.
    static constexpr std::size_t kKept = 9600;

    SoundMonitor()
    {
        auto name = platform::audio::SoundServer::defaultSinkMonitorName();
        EXPECT_TRUE(name);
        platform::audio::AudioStream::Options options;
        options.sourceName = name.value_or(QString());
        options.channels = 2;
        auto opened = platform::audio::AudioStream::open(options, [this](const platform::audio::AudioStream::Block& b) {
            std::lock_guard lock(mutex_);
            recent_.insert(recent_.end(), b.interleaved, b.interleaved + b.frameCount * b.channels);
            if (recent_.size() > kKept)
                recent_.erase(recent_.begin(), recent_.end() - kKept);
        });
        EXPECT_TRUE(opened);
        if (opened)
            stream_ = std::move(*opened);
    }

    // The level of the latest tenth of a second, as its root mean square.
    double level() const
    {
        std::lock_guard lock(mutex_);
        double sum = 0;
        for (float s : recent_)
            sum += double(s) * s;
        return recent_.empty() ? 0 : std::sqrt(sum / double(recent_.size()));
    }

    // True once the server delivers what its output plays.
    bool listening() const
    {
        std::lock_guard lock(mutex_);
        return recent_.size() >= kKept;
    }

private:
    mutable std::mutex mutex_;
    std::vector<float> recent_;
    std::unique_ptr<platform::audio::AudioStream> stream_;
};

} // namespace kivo::test
