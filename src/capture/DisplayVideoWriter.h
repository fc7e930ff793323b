#pragma once

#include "capture/KivoFailure.h"
#include "capture/SampleBuffer.h"
#include "platform/media/MovieWriter.h"

#include <QString>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

// Writes the raw movie of one recording: a QuickTime movie with one H.264 video
// track and up to two AAC tracks, the microphone (mono) and the computer's own sound
// (stereo), in fragments of 2 seconds so that a crash keeps what was written. The
// movie's time zero is the first video frame; audio that comes earlier is not kept.
//
// Threads: `append` and `appendSystemAudio` come from the capture session's video
// queue, `appendAudio` from the microphone's thread; `finish` from the stop path once
// the sources stopped. Every input is real-time: a busy encoder drops, never blocks.
class DisplayVideoWriter
{
public:
    using Status = platform::media::MovieWriter::Status;
    // The file could not be created (the media layer's error, unchanged), or the
    // writer refused the video or would not start (`KivoFailure::writerFailed`).
    using StartError = std::variant<platform::media::MediaError, KivoFailure>;

    // Audio the tracks take: 48 kHz; buffers at another rate are dropped.
    static constexpr int kAudioSampleRate = 48000;

    // Creates the writer and starts writing at `url`: an empty file made for it
    // beforehand (CaptureSession::makeMovieFile) or no file at all; anything else
    // there is left alone and the start fails.
    static std::expected<std::shared_ptr<DisplayVideoWriter>, StartError> make(const QString& url, int width,
        int height, bool withMic, bool withSystemAudio, int framesPerSecond, double bitRateScale);

    // max(scale, 0.25) x max(4 x width x height, 8,000,000), truncated; a scale that
    // is not finite counts as 1.
    static int64_t averageBitRate(int width, int height, double bitRateScale);
    // The settings the movie is written with.
    static platform::media::MovieWriter::Settings settings(const QString& url, int width, int height, bool withMic,
        bool withSystemAudio, int framesPerSecond, double bitRateScale);

    // One video frame. False when the writer is no longer writing; true when the
    // frame was appended or dropped because the encoder was busy.
    bool append(const VideoSampleBuffer& frame);
    // Keeps the last picture on screen until `end` (presentation time), or until the
    // end of the sound already written when that is later, so that the movie runs to a
    // stop that came while the picture was behind and no sound track runs on past it.
    // The picture then ends in the first frame slot that reaches there. Nothing when the
    // picture already reaches it, before the first frame, or once the writer stopped.
    void holdLastPictureUntil(platform::media::MediaTime end);
    // One microphone or system-audio buffer, or nothing when the track is absent,
    // the movie has no picture yet, or the writer stopped.
    void appendAudio(const AudioSampleBuffer& buffer);
    void appendSystemAudio(const AudioSampleBuffer& buffer);

    // The writer's error once it has failed.
    std::optional<platform::media::MediaError> failureError() const;

    // Closes the movie, or cancels a writer that never got a frame (the empty file
    // stays for the caller to remove). Returns when the file is closed, with the
    // writer's failure when the movie could not be written to its end; the frames and
    // last time then count only what the file kept.
    std::expected<void, platform::media::MediaError> finish();

    Status status() const { return writer->status(); }
    const platform::media::MovieWriter& movieWriter() const { return *writer; }
    const QString& url() const { return url_; }
    bool hasMicTrack() const { return hasMicTrack_; }
    bool hasSystemAudioTrack() const { return hasSystemAudioTrack_; }
    bool hasAudioInput() const { return audioInput.has_value(); }
    bool hasSystemAudioInput() const { return systemAudioInput.has_value(); }

    // Video-path state: read on the video queue, or after `finish`. Once the writer
    // failed, they count only the frames the file kept.
    std::optional<platform::media::MediaTime> firstPTS() const { return firstPTS_; }
    std::optional<platform::media::MediaTime> lastPTS() const { return lastPTS_; }
    int64_t appendedFrames() const { return appendedFrames_; }
    // When the first appended frame was taken (its hand-off time when that is not known),
    // in seconds of uptime; the pointer track is lined up with it.
    std::optional<double> firstFrameUptime() const { return firstFrameUptime_; }
    // The last picture appended (shared, not copied: each capture makes a new image).
    const QImage& lastImage() const { return lastImage_; }

private:
    DisplayVideoWriter() = default;
    void appendTo(const std::optional<int>& track, int channels, const AudioSampleBuffer& buffer);
    void countOnlyKept();

    std::unique_ptr<platform::media::MovieWriter> writer;
    mutable std::mutex sessionLock;
    bool sessionStarted = false; // guarded by sessionLock
    // Just after the latest sound the writer took, on any track; guarded by sessionLock.
    std::optional<platform::media::MediaTime> soundEnd_;
    std::optional<platform::media::MediaTime> firstPTS_;
    std::optional<platform::media::MediaTime> lastPTS_;
    int64_t appendedFrames_ = 0;
    std::optional<double> firstFrameUptime_;
    QImage lastImage_;
    QString url_;
    std::optional<int> audioInput; // the writer's audio track number
    std::optional<int> systemAudioInput;
    bool hasMicTrack_ = true;
    bool hasSystemAudioTrack_ = true;
    int framesPerSecond_ = 60;
};
