#include "capture/ArrayMic.h"

#include <algorithm>
#include <cmath>

namespace ArrayMic
{

namespace
{

constexpr double kWindowSeconds = 10;
constexpr float kTargetPeak = 0.5f;
constexpr float kMaxGain = 126;

} // namespace

std::optional<AudioSampleBuffer> downmixedToMono(const AudioSampleBuffer& buffer)
{
    if (buffer.channels <= 2)
        return std::nullopt;
    AudioSampleBuffer mono;
    mono.channels = 1;
    mono.sampleRate = buffer.sampleRate;
    mono.presentationTime = buffer.presentationTime;
    const int frames = buffer.frameCount();
    mono.samples.resize(size_t(frames));
    const float scale = 1.0f / float(buffer.channels);
    for (int i = 0; i < frames; ++i) {
        const float* frame = buffer.samples.data() + size_t(i) * size_t(buffer.channels);
        float sum = 0;
        for (int c = 0; c < buffer.channels; ++c)
            sum += frame[c];
        mono.samples[size_t(i)] = sum * scale;
    }
    return mono;
}

float peak(const AudioSampleBuffer& buffer)
{
    float loudest = 0;
    for (float sample : buffer.samples)
        loudest = std::max(loudest, std::fabs(sample));
    return loudest;
}

void applyGain(float gain, AudioSampleBuffer& buffer)
{
    if (gain == 1.0f)
        return;
    for (float& sample : buffer.samples)
        sample = std::clamp(sample * gain, -1.0f, 1.0f);
}

AudioSampleBuffer Treatment::treated(const AudioSampleBuffer& buffer)
{
    if (buffer.channels <= 2)
        return buffer;
    std::optional<AudioSampleBuffer> mono = downmixedToMono(buffer);
    if (!mono)
        return buffer;
    if (mono->sampleRate > 0)
        clock += double(mono->frameCount()) / double(mono->sampleRate);
    window.push_back({ peak(*mono), clock });
    std::erase_if(window, [this](const Entry& entry) { return entry.endsAt < clock - kWindowSeconds; });
    float loudest = 0;
    for (const Entry& entry : window)
        loudest = std::max(loudest, entry.peak);
    if (std::isfinite(loudest) && loudest > 0) {
        const float gain = std::min(kMaxGain, kTargetPeak / loudest);
        if (gain >= 1)
            applyGain(gain, *mono);
    }
    return std::move(*mono);
}

} // namespace ArrayMic
