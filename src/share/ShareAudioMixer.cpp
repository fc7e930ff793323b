#include "share/ShareAudioMixer.h"

#include <algorithm>
#include <cmath>

ShareAudioMixer::ShareAudioMixer(ShareAudioPlan plan, PCMSource* kivo, std::map<int, PCMSource*> voices)
    : plan_(std::move(plan))
    , kivo_(kivo)
    , voices_(std::move(voices))
{
}

std::optional<ShareAudioMixer::Chunk> ShareAudioMixer::next(int64_t maxFrames)
{
    if (framesMixed_ >= plan_.totalFrames)
        return std::nullopt;
    const int64_t start = framesMixed_;
    const int64_t end = std::min(start + std::max<int64_t>(1, maxFrames), plan_.totalFrames);
    const int64_t n = end - start;
    std::vector<float> out(size_t(2 * n), 0.0f);

    if (kivo_) {
        const bool nearVoice = plan_.touchesAVoice(start, end);
        const int64_t ramp = plan_.rampFrames();
        const auto gain = [&](int64_t j) -> float {
            float g = 1.0f;
            for (const ShareAudioPlan::Voice& v : plan_.voices) {
                const int64_t s = v.outStart;
                const int64_t e = v.outStart + v.count;
                const float m = v.micUnder;
                float value = 1.0f;
                if (j >= s && j < e)
                    value = m;
                else if (j >= s - ramp && j < s)
                    value = m + (float(s - j) / float(ramp)) * (1.0f - m);
                else if (j >= e && j < e + ramp)
                    value = m + (float(j - e) / float(ramp)) * (1.0f - m);
                g = std::min(g, value);
            }
            return g;
        };
        for (const ShareAudioPlan::Piece& piece : plan_.pieces) {
            if (!(piece.outStart < end && piece.outStart + piece.count > start))
                continue;
            const int64_t from = std::max(start, piece.outStart);
            const int64_t to = std::min(piece.outStart + piece.count, end);
            const std::vector<float> sound = kivo_->read(piece.rawStart + (from - piece.outStart), to - from);
            for (int64_t j = from; j < to; ++j) {
                const float g = nearVoice ? gain(j) : 1.0f;
                const size_t in = size_t(2 * (j - from));
                const size_t at = size_t(2 * (j - start));
                out[at] += sound[in] * g;
                out[at + 1] += sound[in + 1] * g;
            }
        }
    }

    if (!voices_.empty()) {
        for (const ShareAudioPlan::Voice& v : plan_.voices) {
            const auto source = voices_.find(v.index);
            if (source == voices_.end() || !source->second)
                continue;
            if (!(v.outStart < end && v.outStart + v.count > start))
                continue;
            const int64_t from = std::max(start, v.outStart);
            const int64_t to = std::min(v.outStart + v.count, end);
            const std::vector<float> sound = source->second->read(from - v.outStart, to - from);
            for (int64_t j = from; j < to; ++j) {
                const size_t in = size_t(2 * (j - from));
                const size_t at = size_t(2 * (j - start));
                out[at] += sound[in];
                out[at + 1] += sound[in + 1];
            }
        }
    }

    for (float& s : out)
        s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
    framesMixed_ = end;
    return Chunk { start, std::move(out) };
}

std::optional<ShareAudioMixer::SampleBuffer> ShareAudioMixer::sampleBuffer(
    const std::vector<float>& samples, int64_t startFrame, double sampleRate)
{
    if (samples.size() < 2 || !(sampleRate >= 1) || sampleRate > 768000 || sampleRate != std::floor(sampleRate))
        return std::nullopt;
    SampleBuffer buffer;
    buffer.frames = int(std::min<size_t>(samples.size() / 2, size_t(INT32_MAX)));
    buffer.samples.assign(samples.begin(), samples.begin() + ptrdiff_t(buffer.frames) * 2);
    buffer.presentationTime = platform::media::MediaTime(startFrame, int32_t(sampleRate));
    return buffer;
}
