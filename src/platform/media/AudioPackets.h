#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>

struct AVCodecParameters;

namespace platform::media
{

// How one audio track is stored (codec, rate, channels and the codec's set-up bytes):
// enough to write its packets into another movie as they are, with no decoding or
// encoding. Immutable and cheap to copy.
class EncodedAudioFormat
{
public:
    int sampleRate() const;
    int channels() const;
    QString codecName() const;
    // For the movie writer.
    const AVCodecParameters* parameters() const { return parameters_.get(); }

    friend bool operator==(const EncodedAudioFormat& a, const EncodedAudioFormat& b)
    {
        return a.parameters_ == b.parameters_;
    }

private:
    friend class AudioPacketReader;
    std::shared_ptr<const AVCodecParameters> parameters_;
};

// One stored audio packet: its bytes and its times as stored in the movie.
struct EncodedAudioPacket {
    QByteArray data;
    MediaTime presentationTime; // may lie before zero: an encoder's priming
    MediaTime duration;
};

// Reads the packets of one audio track of a local movie file in order, as stored.
// One thread at a time; `cancel` may be called from any thread and makes the next
// `next` answer that nothing is left.
class AudioPacketReader
{
public:
    // `audioTrack` counts among the audio tracks, from 0.
    static std::expected<std::unique_ptr<AudioPacketReader>, MediaError> open(const QString& path, int audioTrack);
    ~AudioPacketReader();
    AudioPacketReader(const AudioPacketReader&) = delete;
    AudioPacketReader& operator=(const AudioPacketReader&) = delete;

    const EncodedAudioFormat& format() const { return format_; }

    // The next packet, none at the end of the track (or once cancelled).
    std::expected<std::optional<EncodedAudioPacket>, MediaError> next();
    void cancel() { cancelled_ = true; }

private:
    struct State;
    explicit AudioPacketReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    EncodedAudioFormat format_;
    std::atomic<bool> cancelled_ { false };
};

} // namespace platform::media
