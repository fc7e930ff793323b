#pragma once

#include "platform/media/DecodedPicture.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieProbe.h"

#include <QImage>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::media
{

// Reads a movie: the first video track as premultiplied ARGB32 images, turned as the
// track's rotation asks, and every audio track decoded to interleaved float.
//
// Threads: one reader is used from one thread at a time.
class MovieReader
{
public:
    struct VideoFrame {
        QImage image; // Format_ARGB32_Premultiplied, the size as shown
        // Instead of the image when the reader hands pictures on undecoded (then the image is null).
        DecodedPicture decoded;
        MediaTime time; // presentation time in the track's timescale
        double seconds = 0;
    };

    // The sample format audio is delivered in. 0 keeps the track's own rate or
    // channel count.
    struct AudioFormat {
        int sampleRate = 0;
        int channels = 0;
        // 48 kHz stereo: what tracks of different kinds are brought to before mixing.
        static AudioFormat standard() { return { 48000, 2 }; }
        friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
    };

    // All the samples of one audio track in a time range.
    struct AudioTrackSamples {
        int sampleRate = 0;
        int channels = 0;
        MediaTime start; // time of the first sample frame
        std::vector<float> samples; // interleaved
        int64_t frameCount() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    };

    // Receives decoded audio in order: `frameCount` interleaved sample frames, the
    // first at `time`, in the `delivered` format (the format asked for, a 0 in it
    // filled from the first decoded frame; the same for every call of one decoding).
    // Returning false stops the decoding.
    using AudioSink
        = std::function<bool(const float* interleaved, int frameCount, MediaTime time, const AudioFormat& delivered)>;

    // Beyond these a track's own format is refused rather than allocated for. A rate
    // below the least is a damaged track: brought to a usual rate, each of its samples
    // would become thousands.
    static constexpr int kMostChannels = 64;
    static constexpr int kMostSampleRate = 768000; // Hz
    static constexpr int kLeastSampleRate = 4000; // Hz

    static std::expected<std::unique_ptr<MovieReader>, MediaError> open(const QString& path);
    // For reading sound alone: no picture decoder is started (nor its threads and
    // buffers), so it has no video to read; `info` still lists every track.
    static std::expected<std::unique_ptr<MovieReader>, MediaError> openSound(const QString& path);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    const MovieInfo& info() const;
    bool hasVideo() const;
    int audioTrackCount() const;

    // Restricts the video frames to those whose presentation time lies in `range`
    // (a frame shown when the range starts is included) and seeks there. Without a
    // call, every frame from the start.
    std::expected<void, MediaError> setVideoRange(MediaTimeRange range);
    // From the next frame on, frames carry their decoded picture instead of an image,
    // for the caller to convert where it draws (see PictureUnpacker); a turned track's
    // frames still come as images.
    void setHandsOnDecoded(bool on);
    // The next frame in the range, or none at its end (or the end of the movie).
    std::expected<std::optional<VideoFrame>, MediaError> nextVideoFrame();

    // Decodes audio track `audioTrack` (numbered among the audio tracks, from 0) in
    // `range` (all of it when empty), converted to `format`, into `sink`. Holes between
    // the decoded frames are filled with silence, never more in all than the sound
    // decoded so far and a second; a track whose times ask for more plays on as decoded.
    std::expected<void, MediaError> decodeAudio(
        int audioTrack, AudioFormat format, std::optional<MediaTimeRange> range, const AudioSink& sink);
    // The same, gathered into one buffer.
    std::expected<AudioTrackSamples, MediaError> readAudio(
        int audioTrack, AudioFormat format, std::optional<MediaTimeRange> range = std::nullopt);
    // Every audio track, in order.
    std::expected<std::vector<AudioTrackSamples>, MediaError> readAllAudio(
        AudioFormat format, std::optional<MediaTimeRange> range = std::nullopt);

    // Mixes tracks that share one rate and channel count (read them with the same
    // `format`) into one: each track is placed by its start time, samples that meet
    // are summed and clipped to [-1, 1]. The result starts at the earliest start.
    // Tracks of another rate or channel count than the first are left out.
    static AudioTrackSamples mix(const std::vector<AudioTrackSamples>& tracks);

    struct State;

private:
    explicit MovieReader(std::unique_ptr<State> state);
    static std::expected<std::unique_ptr<MovieReader>, MediaError> opened(const QString& path, bool picture);
    std::unique_ptr<State> state_;
};

} // namespace platform::media
