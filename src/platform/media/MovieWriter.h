#pragma once

#include "platform/media/AudioPackets.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoPicture.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace platform::media
{

// Writes one movie: an H.264 video track (libx264) and any number of AAC audio
// tracks, in a QuickTime (.mov) or MPEG-4 container.
//
// Threads: `start` builds the writer and its encoder thread (a real-time fragmented
// writer encodes its sound on a second one, see Crash safety). `appendVideo` and
// `appendAudio` may be called from any thread, each track from one thread at a time;
// they only hand the data to a bounded queue in front of the encoder thread.
// `finish` and `cancel` are called once, from the owner, after the sources stopped.
//
// Timing: the movie's time zero is `Settings::sessionStart` when given, else the
// presentation time of the first video frame. Audio before time zero is dropped (a
// block that straddles it keeps its later part); audio after it is placed by its
// presentation time: gaps are filled with silence and overlaps trimmed, while jitter
// under `kAudioSlackSeconds` is ignored so that a steady source stays contiguous.
// Video times are kept strictly increasing at the movie's video timescale (1/90000 s):
// a frame whose time does not advance past the previous frame is dropped, not nudged,
// so no frame is ever shown at a time it was not captured.
//
// Size: H.264 in 4:2:0 needs even sizes, so an odd width or height is rounded down
// to the even number below (`videoSize()`); every frame is scaled to fill the movie's
// size and cropped at the centre where its aspect ratio differs (aspect fill).
//
// Crash safety: with a fragment interval the file is written as a run of
// self-contained fragments, each on disk at its boundary, so a process killed while
// writing leaves a readable movie that lacks at most the fragment being written (the
// movie's index is written with the first fragment, so one killed within its first
// interval has nothing). A real-time writer does not wait for a slow track: once any
// track has been handed data `kFragmentGraceSeconds` past a boundary, a thread of its
// own (which also encodes the sound) cuts the fragment with what was encoded, however
// long a picture takes in the encoder: the newest picture is held to the boundary, and
// pictures of that fragment still on their way are left out (counted). A picture that
// stands still (none since the boundary) is shown again there. A picture is never
// written at or before the one before it, so a late one never ends the movie.
// Real-time pictures are encoded without look-ahead, so none waits in the encoder.
// A write that fails (a full disk) cuts the file back to the end of its last whole
// fragment, so what is left decodes to its end.
class MovieWriter
{
public:
    // Audio placed within this much of where the track stands is taken as contiguous.
    static constexpr double kAudioSlackSeconds = 0.02;
    // Queue bounds. Video: about half a second at 30 fps, a quarter at 60, without
    // holding more than a few hundred megabytes of 4K frames (a third of that as
    // pictures converted ahead).
    static constexpr int kMaxQueuedVideoFrames = 16;
    // An offline writer's sources wait for room instead of dropping, and the encoder
    // keeps its own look-ahead: a few frames queued keep it busy, and more would only
    // hold memory.
    static constexpr int kMaxQueuedOfflineVideoFrames = 2;
    // Audio blocks are small (a capture callback is 10 to 100 ms); 2 seconds of the
    // smallest ones per track.
    static constexpr int kMaxQueuedAudioBlocks = 200;
    // The timescale of the video track.
    static constexpr int32_t kVideoTimescale = 90000;
    // How far past a fragment's boundary a real-time writer waits for a late track.
    static constexpr double kFragmentGraceSeconds = 0.25;

    struct VideoTrack {
        int width = 0; // pixels; an odd value is rounded down to even
        int height = 0;
        int framesPerSecond = 30; // the frame rate the source is expected to deliver
        int64_t averageBitRate = 8'000'000; // bits per second
        // Frames between key frames at most, and at most their time at the declared
        // rate whatever the source delivers; 0 means `framesPerSecond` (one a second).
        int maxKeyFrameInterval = 0;
        QString preset = QStringLiteral("veryfast"); // libx264's speed preset
        // libx264's profile ("high", ...); empty leaves the encoder's own choice.
        QString profile = QString();
        // A constant bit rate: the rate control's maximum and buffer both held at
        // `averageBitRate`, with the stream's timing information saying so.
        bool constantBitRate = false;

        friend bool operator==(const VideoTrack&, const VideoTrack&) = default;
    };

    struct AudioTrack {
        int sampleRate = 48000; // of the track
        int channels = 1; // 1 or 2
        int64_t bitRate = 128000; // bits per second
        // What `appendAudio` delivers (interleaved float); 0 means the same as the track.
        int inputSampleRate = 0;
        int inputChannels = 0;

        friend bool operator==(const AudioTrack&, const AudioTrack&) = default;
    };

    // An audio track whose packets come already encoded, from another movie, and are
    // written as they are at the times given. Where packets leave a hole (a stretch left
    // out), frames of encoded silence fill it for AAC, so that the stored sound runs on
    // without gaps for players that ignore packet times. Needs `Settings::sessionStart`.
    struct PassthroughAudioTrack {
        EncodedAudioFormat format;

        friend bool operator==(const PassthroughAudioTrack&, const PassthroughAudioTrack&) = default;
    };

    using Track = std::variant<VideoTrack, AudioTrack, PassthroughAudioTrack>;

    enum class Container { quickTime = 1, mpeg4 };
    // Where the file comes from: created here (failing when anything is at the path,
    // so no file is ever replaced), or an empty file the caller created exclusively.
    enum class FileOrigin { createExclusive = 1, createdByCaller };
    // Real-time sources must never wait: a full queue drops what comes. An offline
    // source waits for room instead, so nothing is dropped.
    enum class Pacing { realTime = 1, offline };

    struct Settings {
        QString path;
        FileOrigin origin = FileOrigin::createExclusive;
        Container container = Container::quickTime;
        // The tracks in file order. Exactly one video track. Audio tracks are numbered
        // for `appendAudio` in the order they appear here, from 0.
        std::vector<Track> tracks;
        Pacing pacing = Pacing::realTime;
        // Length of one movie fragment; an invalid or zero time writes an unfragmented
        // movie (smaller index, but unreadable if the process dies while writing).
        MediaTime fragmentInterval = MediaTime(1200, 600);
        // The movie's time zero; when empty, the first video frame's presentation time.
        std::optional<MediaTime> sessionStart;
        // The movie's index at the front of an unfragmented file, so that it can play
        // while it downloads; the file is rewritten once when it is finished.
        bool fastStart = false;
    };

    enum class Status { writing = 1, finished, failed, cancelled };

    enum class Append {
        accepted = 1, // queued for the encoder
        dropped, // not written: the queue was full, the time did not advance, or the
                 // data came before the movie's time zero or was malformed
        notWriting, // the writer finished, was cancelled or failed
    };

    struct Statistics {
        int64_t videoFramesAccepted = 0;
        int64_t videoFramesEncoded = 0;
        int64_t videoFramesDroppedBusy = 0; // the queue was full
        int64_t videoFramesDroppedNotAdvancing = 0;
        int64_t videoFramesRepeated = 0; // the last picture shown again (a fragment's end, a stop)
        // Taken into the queue but left out: still waiting (or being encoded) when the
        // recording's clock had passed the end of their fragment, or not after the
        // picture encoded before them.
        int64_t videoFramesLeftOutLate = 0;
        // Fragments cut on the recording's clock with the newest picture held to their end.
        int64_t fragmentsCutOnClock = 0;
        int64_t audioBlocksAccepted = 0;
        int64_t audioBlocksDroppedBusy = 0;
        int64_t audioFramesBeforeStart = 0; // sample frames before time zero, dropped
        int64_t audioFramesSilenceInserted = 0; // sample frames of silence filling gaps
        int64_t audioFramesTrimmed = 0; // sample frames dropped as overlaps
        int64_t passthroughPacketsAccepted = 0;
        // Passed-through packets before time zero or whose time did not advance.
        int64_t passthroughPacketsDropped = 0;

        friend bool operator==(const Statistics&, const Statistics&) = default;
    };

    // What the file holds of the picture for certain.
    struct Kept {
        int64_t videoFrames = 0;
        std::optional<MediaTime> lastVideoTime; // presentation time, as appended

        friend bool operator==(const Kept&, const Kept&) = default;
    };

    // Opens the file, writes the movie's header, logs the settings once ("Kivo: ...")
    // and starts the encoder thread. Fails with `badPath` when the file cannot be
    // created or opened (or, with `createdByCaller`, is not empty), `encoderError`
    // when the settings are refused.
    static std::expected<std::unique_ptr<MovieWriter>, MediaError> start(Settings settings);

    // Stops a writer that was neither finished nor cancelled, as `cancel` does.
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // One frame. Any QImage works; premultiplied ARGB32 (BGRA bytes) goes straight
    // to the converter. The writer keeps a reference to the image (implicit sharing)
    // until the frame is encoded: an image that wraps a buffer its owner reuses must
    // be copied first.
    Append appendVideo(const QImage& frame, MediaTime presentationTime);
    // One frame converted ahead (see PictureConverter), at `videoSize()`; a picture of
    // another size is dropped.
    Append appendVideo(const VideoPicture& picture, MediaTime presentationTime);

    // `frameCount` interleaved float sample frames for audio track `audioTrack`, at
    // the track's input rate and channel count, the first one at `presentationTime`.
    Append appendAudio(int audioTrack, const float* interleaved, int frameCount, MediaTime presentationTime);

    // The last picture again at `presentationTime`, so that it stays on screen to a
    // frame's time past it though no newer frame came (a stop while the picture was
    // behind). Taken however full the queue is, as it brings no picture of its own;
    // dropped before the first frame or when the time does not advance.
    Append appendRepeat(MediaTime presentationTime);

    // One stored packet for passed-through track `passthroughTrack` (numbered among
    // those tracks, from 0), placed at `presentationTime`. A packet whose time does not
    // advance past the track's previous one is dropped.
    Append appendPassthroughAudio(int passthroughTrack, const EncodedAudioPacket& packet, MediaTime presentationTime);

    // Encodes what is queued, flushes the encoders and closes the movie. Returns the
    // failure that stopped the writer, if any. Status afterwards: finished or failed.
    std::expected<void, MediaError> finish();

    // Stops at once: what is queued is thrown away and the file is closed as it is
    // (the fragments already written stay readable). The file is not removed.
    void cancel();

    Status status() const;
    // Whether the next frame or audio block would be queued at once, without waiting;
    // for offline writers that watch their own progress while the encoder is busy.
    bool hasRoomForVideo() const;
    bool hasRoomForAudio(int audioTrack) const;
    // Pictures taken and not yet begun by the encoder.
    int picturesWaiting() const;
    // The failure once the status is `failed`.
    std::optional<MediaError> failure() const;
    Statistics statistics() const;

    // The frames that reached the file whole: those of the fragments written so far,
    // every frame once the movie is finished, none of a failed unfragmented movie.
    Kept kept() const;

    // Presentation times of the first and newest accepted video frames.
    std::optional<MediaTime> firstVideoTime() const;
    std::optional<MediaTime> lastVideoTime() const;

    QSize videoSize() const; // the encoded size (even)
    const QString& path() const;
    int audioTrackCount() const;

    struct Engine;

private:
    explicit MovieWriter(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> engine_;
};

} // namespace platform::media
