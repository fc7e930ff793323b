#pragma once

#include "platform/media/VideoPicture.h"
#include "share/FrameSink.h"
#include "share/ShareAudioMixer.h"

#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>

namespace platform::media
{
class MovieWriter;
}

// Writes an MPEG-4 movie (its index at the front) with H.264 High video and, when there
// is a mixer, an AAC stereo track at 48 kHz and 160 kb/s pulled from the mixer in blocks
// of 4,800 frames while the frames are written.
class VideoSink final : public FrameSink
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int64_t kSoundBlockFrames = 4800;
    static constexpr int kSoundBitRate = 160000;
    static constexpr double kSampleRate = 48000;
    // The output timescale: a frame's time is kept in 1/600 s.
    static constexpr int32_t kTimescale = 600;

    // Creates the file on `url`; the mixer, when given, outlives the sink. Throws
    // ShareRender::Failure.
    VideoSink(const QString& url, QSizeF canvas, int bitsPerSecond, double fps, ShareAudioMixer* mixer,
        bool constantRate, Clock clock = &std::chrono::steady_clock::now);
    ~VideoSink() override;

    // Checks that the writer is writing; called once before the first frame.
    void start();

    void append(const QImage& image, double at, const ShareRender::StopFlag& stop) override;
    // Readies a frame as the encoder takes it, converted on the drawing thread.
    Prepare makePrepare() const override;
    void appendReady(const Ready& frame, double at, const ShareRender::StopFlag& stop) override;
    bool finish(const ShareRender::StopFlag& stop) override;
    void cancel() override;
    double soundSeconds() const override;

private:
    enum class Input { video, audio };
    bool feedSound(std::optional<double> upTo);
    void wait(Input input, const ShareRender::StopFlag& stop, std::optional<double> soundLimit);
    bool isReady(Input input) const;
    bool appendSoundBlock();
    void appendFrame(const QImage& image, const platform::media::VideoPicture* picture, double at,
        const ShareRender::StopFlag& stop);
    QString writerError(const QString& fallback) const;

    std::unique_ptr<platform::media::MovieWriter> writer;
    // Whose memory every drawing thread's converter shares.
    std::unique_ptr<platform::media::PictureConverter> pictures;
    ShareAudioMixer* mixer;
    QSizeF canvas;
    Clock clock;
    // The monotonic clock, so that a machine that sleeps mid-export does not wake to a
    // stalled export.
    std::chrono::steady_clock::time_point lastProgress;
    bool soundDone = false;
    int64_t lastTicks = -1;
};
