#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace platform::media
{
class MovieReader;
}

// A sound file that could not be read, with the whole sentence the person sees.
class ShareAudioError : public std::exception
{
public:
    explicit ShareAudioError(QString sentence);
    const QString& sentence() const { return sentence_; }
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const ShareAudioError& a, const ShareAudioError& b) { return a.sentence_ == b.sentence_; }

    // The sentences, the source's label first.
    static ShareAudioError tracksUnreadable(const QString& label, const QString& description);
    static ShareAudioError notOpened(const QString& label, const QString& description);
    static ShareAudioError cannotDecode(const QString& label);
    static ShareAudioError notStarted(const QString& label, const QString& description);
    static ShareAudioError stoppedPartWay(const QString& label, const QString& description);

private:
    QString sentence_;
    std::string what_;
};

// Sound as 2-channel 32-bit float, interleaved left then right, 48,000 frames a second.
//
// `read` answers exactly 2 x count floats (none when count is below 1) for the frames
// from..<from + count of the source's own timeline, zeros where the source has nothing.
// Throws ShareAudioError. Used from one thread at a time.
class PCMSource
{
public:
    virtual ~PCMSource() = default;
    virtual std::vector<float> read(int64_t from, int64_t count) = 0;
};

// Sound held in memory, interleaved stereo from frame 0.
class ArrayPCMSource : public PCMSource
{
public:
    explicit ArrayPCMSource(std::vector<float> samples)
        : samples(std::move(samples))
    {
    }
    std::vector<float> read(int64_t from, int64_t count) override;

    std::vector<float> samples;
};

// Decodes every audio track of a movie or sound file forward, mixed into one stereo
// stream at 48 kHz, keeping a small window of decoded samples. A read behind the window,
// or far ahead of it, seeks instead of decoding through.
class AssetPCMSource : public PCMSource
{
public:
    // A forward jump past the decoded data by more than this seeks.
    static constexpr int64_t kSeekAheadFrames = 240000;
    // Frames decoded per block: 2 s, so a seek's warm-up is paid rarely.
    static constexpr int64_t kBlockFrames = 96000;

    // The source, or none when the file has no audio track. Throws ShareAudioError.
    static std::unique_ptr<AssetPCMSource> open(const QString& url, const QString& label);
    ~AssetPCMSource() override;

    std::vector<float> read(int64_t from, int64_t count) override;
    // Drops the reader; a later read reopens it.
    void cancelReading();

    // For tests of the decoded window.
    int64_t bufferStartFrame() const { return bufferStart; }
    int64_t bufferedEndFrame() const { return bufferStart + int64_t(buffer.size() / 2); }
    int reopenCount() const { return reopens; }

    // Adds a decoded block whose first frame is `firstFrame`: a gap before it becomes
    // silence, an overlap with what is buffered is dropped from its head. NaN and
    // infinite samples become 0.
    void appendBlock(const float* samples, int64_t frames, int64_t firstFrame);

private:
    AssetPCMSource() = default;
    void reopen(int64_t frame);
    // Decodes the next block; false once the file has nothing more.
    bool decodeBlock();

    QString name;
    QString path;
    std::unique_ptr<platform::media::MovieReader> reader;
    std::vector<float> buffer;
    int64_t bufferStart = 0;
    int64_t fileFrame = 0;
    bool exhausted = false;
    int64_t readerFrame = 0; // where the next block is decoded from
    int64_t endFrame = 0; // the end of the longest audio track
    bool readerStarted = false; // the current reader delivered a block
    int reopens = 0;
};
