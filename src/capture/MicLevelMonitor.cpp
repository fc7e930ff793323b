#include "capture/MicLevelMonitor.h"

#include "platform/log/Log.h"
#include "platform/tasks/Uptime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr double kMinimumInterval = 0.09;

} // namespace

double MicLevelMonitor::level(float averagePowerDecibels)
{
    if (!std::isfinite(averagePowerDecibels))
        return 0;
    return std::clamp((double(averagePowerDecibels) + 50.0) / 50.0, 0.0, 1.0);
}

float MicLevelMonitor::averagePower(const float* interleaved, int frameCount, int channels, int channel)
{
    if (!interleaved || frameCount <= 0 || channel < 0 || channel >= channels)
        return -std::numeric_limits<float>::infinity();
    double sum = 0;
    for (int i = 0; i < frameCount; ++i) {
        const double sample = interleaved[size_t(i) * size_t(channels) + size_t(channel)];
        sum += sample * sample;
    }
    return float(10.0 * std::log10(sum / frameCount));
}

std::optional<double> MicLevelMonitor::Gauge::take(const float* interleaved, int frameCount, int channels, double now)
{
    if (lastSent && now - *lastSent < kMinimumInterval)
        return std::nullopt;
    lastSent = now;
    if (channels <= 0)
        return std::nullopt;
    float loudest = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < channels; ++c)
        loudest = std::max(loudest, averagePower(interleaved, frameCount, channels, c));
    return level(loudest);
}

std::unique_ptr<MicLevelMonitor> MicLevelMonitor::make(const platform::audio::AudioSource& device, OnLevel onLevel)
{
    std::unique_ptr<MicLevelMonitor> monitor(new MicLevelMonitor());
    monitor->deviceID_ = device.name;
    monitor->onLevel = std::move(onLevel);
    platform::audio::AudioStream::Options options;
    options.sourceName = device.name;
    options.framesPerBlock = 512;
    options.streamName = QStringLiteral("Kivo level meter");
    MicLevelMonitor* self = monitor.get();
    auto opened = platform::audio::AudioStream::open(options, [self](const platform::audio::AudioStream::Block& block) {
        if (auto level
            = self->gauge.take(block.interleaved, block.frameCount, block.channels, platform::tasks::uptimeSeconds()))
            self->onLevel(*level);
    });
    if (!opened) {
        const QString name = device.description.isEmpty() ? device.name : device.description;
        platform::log::write(QStringLiteral("Kivo: the record panel's meter could not open ") + name
            + QStringLiteral("; the bars stay unlit."));
        return nullptr;
    }
    monitor->stream = std::move(*opened);
    return monitor;
}

MicLevelMonitor::~MicLevelMonitor()
{
    stop();
}

void MicLevelMonitor::stop()
{
    if (stream)
        stream->stop();
}
