#include "platform/media/MovieWriter.h"

#include "platform/text/SystemError.h"

#include "platform/log/Log.h"
#include "platform/media/FFmpegSupport.h"
#include "platform/media/FragmentCut.h"
#include "platform/media/VideoPictureData.h"
#include "platform/media/WholeFragments.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::media
{

using namespace detail;

namespace
{

// Audio kept while waiting for the first video frame, so that a block that
// straddles the movie's time zero keeps its later part.
constexpr double kPrerollSeconds = 1.0;
// Silence is fed through the resampler in pieces of this many sample frames, so a
// long gap never needs one large buffer.
constexpr int kSilenceChunkFrames = 4096;

struct VideoItem {
    QImage image;
    std::optional<VideoPicture> picture; // when given, in place of the image
    int64_t ticks = 0; // presentation time from the movie's zero, in kVideoTimescale
    MediaTime zero; // the movie's time zero as the appender fixed it
    bool repeat = false; // the last picture encoded, again
};

struct AudioItem {
    int track = 0;
    std::vector<float> samples; // interleaved, the track's input channel count
    MediaTime time;
};

struct PacketItem {
    int track = 0;
    QByteArray data;
    int64_t pts = 0; // from the movie's zero, in the track's sample rate
    int64_t duration = 0; // in the same unit; 0 when unknown
};

struct QueueItem {
    std::variant<VideoItem, AudioItem, PacketItem> payload;
};

QString describe(const MovieWriter::Settings& settings, QSize size, int keyInterval)
{
    QStringList parts;
    for (const MovieWriter::Track& track : settings.tracks) {
        if (const auto* v = std::get_if<MovieWriter::VideoTrack>(&track)) {
            parts << QStringLiteral("H.264 %1x%2 at %3 fps, %4 bit/s, key frame at least every %5 frames (%6)")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(v->framesPerSecond)
                         .arg(v->averageBitRate)
                         .arg(keyInterval)
                         .arg(v->preset);
            if (settings.pacing == MovieWriter::Pacing::realTime)
                parts.back() += QStringLiteral(", sliced threads, no look-ahead");
        } else if (const auto* a = std::get_if<MovieWriter::AudioTrack>(&track)) {
            parts << QStringLiteral("AAC %1 Hz %2 ch %3 bit/s").arg(a->sampleRate).arg(a->channels).arg(a->bitRate);
        } else {
            const auto& p = std::get<MovieWriter::PassthroughAudioTrack>(track);
            parts << QStringLiteral("%1 %2 Hz %3 ch passed through")
                         .arg(p.format.codecName())
                         .arg(p.format.sampleRate())
                         .arg(p.format.channels());
        }
    }
    const bool fragmented = settings.fragmentInterval.isValid() && settings.fragmentInterval > MediaTime::zero();
    return QStringLiteral("Kivo: writing %1: %2; %3; %4")
        .arg(QFileInfo(settings.path).fileName(), parts.join(QStringLiteral("; ")),
            fragmented ? QStringLiteral("fragments of %1 s").arg(settings.fragmentInterval.seconds())
                       : QStringLiteral("not fragmented"),
            settings.pacing == MovieWriter::Pacing::realTime ? QStringLiteral("real time") : QStringLiteral("offline"));
}

} // namespace

struct MovieWriter::Engine {
    // What a write left: the file's own error first (a full disk shows there, whatever
    // the muxer answered), then the muxer's.
    std::expected<void, MediaError> afterWrite(int rc) const
    {
        if (io->error < 0)
            return std::unexpected(
                writeError(io->error, QStringLiteral("Could not write the movie %1").arg(settings.path)));
        if (rc < 0)
            return std::unexpected(writeError(rc, QStringLiteral("Could not write the movie %1").arg(settings.path)));
        return {};
    }
    struct Video {
        CodecPtr codec;
        AVStream* stream = nullptr;
        FramePtr frame;
        SwsPtr scaler;
        QSize scalerSource; // the crop size the scaler was made for
        int64_t frameTicks = 0; // one frame at the expected rate, in kVideoTimescale
        int64_t keyTicks = 0; // the longest time between key frames, in kVideoTimescale
        int64_t lastKeyTicks = 0;
        int framesSinceKey = -1; // -1 before the first frame
        std::optional<int64_t> lastTicks; // the newest picture encoded
        bool forceKey = false; // a picture the decoder needs was left out of the movie
        bool leftOutInEncoder = false; // the picture just encoded was late for its fragment
        // The last picture converted ahead that was encoded, for a repeat; a converted
        // image stays in `frame` until the next one.
        FramePtr lastPicture;
        // The warm-up picture's packet, not yet out of the encoder: never written.
        bool warmPending = false;
    };

    struct Audio {
        AudioTrack settings;
        CodecPtr codec;
        AVStream* stream = nullptr;
        SwrPtr resampler;
        AVAudioFifo* fifo = nullptr;
        FramePtr frame;
        int inputRate = 0;
        int inputChannels = 0;
        int64_t expected = 0; // where the next input sample frame belongs, from zero, at the input rate
        int64_t encodedFrames = 0; // sample frames handed to the encoder so far
        std::deque<AudioItem> preroll; // blocks waiting for the movie's time zero
        int64_t prerollFrames = 0;
    };

    Settings settings;
    QSize size;
    int keyInterval = 0;

    // The file and the muxer: touched by `start`, then only by the encoder thread.
    int fd = -1;
    bool fragmented = false;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    CheckedFile target; // what `io` writes to
    Video video;
    std::vector<Audio> audio;
    struct Passthrough {
        AVStream* stream = nullptr;
        int sampleRate = 0;
        // One encoded frame of silence in the track's own format, and its length in
        // samples; empty when the format's encoder is not at hand.
        QByteArray silence;
        int64_t frameSamples = 0;
        // Where a player that plays packets back to back, ignoring their times, stands
        // after the packets written so far; none before the first.
        std::optional<int64_t> playedTo;
        int64_t lastPts = std::numeric_limits<int64_t>::min();
    };
    std::vector<Passthrough> passthrough;
    PacketPtr packet;
    std::optional<MediaTime> zero; // the encoder thread's copy of the movie's time zero
    bool trailerWritten = false;

    // Real-time fragmented writers take sound on a thread of their own, which also cuts
    // a fragment on the recording's clock when the pictures are too slow to wait for.
    bool cutsOnTime = false;
    std::optional<FragmentCut> cut; // fragmented movies; guarded by muxMutex
    bool indexWritten = false; // the movie's index went out with the first cut

    // The picture up to the last whole fragment, which is what a failed write leaves
    // once the file is cut back to that fragment; and every frame handed to the muxer.
    Kept kept;
    Kept muxed;

    // Shared between the appenders, the owner and the encoder thread.
    struct Shared {
        std::deque<QueueItem> queue;
        int queuedVideo = 0;
        std::vector<int> queuedAudio;
        std::vector<int> queuedPackets; // per passed-through track
        std::vector<int64_t> lastPacketPts; // per passed-through track; none yet: INT64_MIN
        std::vector<std::vector<float>> spareBuffers; // audio buffers to reuse
        Status status = Status::writing;
        std::optional<MediaError> failure;
        bool finishing = false; // drain, flush and close
        bool cancelling = false; // close at once
        Statistics statistics;
        std::optional<MediaTime> zero;
        std::optional<MediaTime> firstVideo;
        std::optional<MediaTime> lastVideo;
        int64_t lastVideoTicks = -1;
        // The recording's clock: the furthest presentation time any track was handed.
        std::optional<MediaTime> newestAppended;
        // Seconds from time zero at which the clock cuts the fragment being written.
        double clockCutAt = 0;
        bool clockWaits = false; // the cut on the clock waits for a picture
        bool pictureInFlight = false;
        bool pictureEncoded = false;
        int64_t picturesFrom = std::numeric_limits<int64_t>::min(); // earlier ones are late
    };
    // Lock order: soundMutex, muxMutex, mutex.
    mutable std::mutex mutex;
    std::mutex muxMutex; // the muxer, the file and the fragment cut
    std::mutex soundMutex; // the sound encoders and the time zero they place against
    std::condition_variable wake; // work or a stop for the encoder thread
    std::condition_variable room; // space in the queue, for offline appenders
    Shared shared;
    std::thread thread;
    std::thread soundThread;

    ~Engine() { closeAll(); }

    std::expected<void, MediaError> open();
    std::expected<void, MediaError> openFile();
    std::expected<void, MediaError> addVideo(const VideoTrack& track);
    std::expected<void, MediaError> warmEncoder();
    std::expected<void, MediaError> addAudio(const AudioTrack& track);
    std::expected<void, MediaError> addPassthrough(const PassthroughAudioTrack& track);
    std::expected<void, MediaError> writeStoredPacket(PacketItem& item);
    std::expected<void, MediaError> writeStored(
        Passthrough& track, const char* data, int size, int64_t pts, int64_t duration);
    void closeAll();

    void run();
    std::expected<void, MediaError> encodeVideo(VideoItem& item);
    Append appendVideo(VideoItem item, bool malformed, MediaTime presentationTime);
    std::expected<void, MediaError> placeAudio(Audio& track, AudioItem& item);
    std::expected<void, MediaError> feedAudio(Audio& track, const float* interleaved, int frames);
    std::expected<void, MediaError> drainAudio(Audio& track, bool flush);
    std::expected<void, MediaError> sendFrame(
        AVCodecContext* codec, AVStream* stream, AVFrame* frame, int64_t packetDuration);
    std::expected<void, MediaError> flushAll();
    std::expected<bool, MediaError> writePacket(AVPacket* written);
    std::expected<bool, MediaError> encodePicture(AVFrame* picture, int64_t ticks, bool repeat);
    std::expected<void, MediaError> takeAudio(AudioItem& item);
    void runSound();
    std::expected<void, MediaError> cutOnClock();
    void noteBoundary();
    bool clockCutDue() const;
    // Seconds from time zero at which the clock cuts the fragment ending at `boundaries`.
    double clockCutAfter(int64_t boundaries) const
    {
        return double(boundaries) * settings.fragmentInterval.seconds() + kFragmentGraceSeconds;
    }
    int queuedSound() const;
    std::expected<void, MediaError> mux(AVPacket* p);
    void noteMuxed(const AVPacket* p);
    std::expected<void, MediaError> flushFragment();
    void noteWhole();
    void cutBackToWhole();
    void recycle(std::vector<float>&& buffer);
    void fail(MediaError error);

    // With `lock` held on `mutex`: whether the writer takes data.
    int videoQueueLimit() const
    {
        return settings.pacing == Pacing::offline ? kMaxQueuedOfflineVideoFrames : kMaxQueuedVideoFrames;
    }
    bool takesData() const { return shared.status == Status::writing && !shared.finishing && !shared.cancelling; }
    // The same, after waiting for `queued` to fall below `limit` when offline.
    bool takesDataAfterRoom(std::unique_lock<std::mutex>& lock, const int& queued, int limit)
    {
        if (settings.pacing == Pacing::offline)
            room.wait(lock, [&] { return !takesData() || queued < limit; });
        return takesData();
    }
};

std::expected<void, MediaError> MovieWriter::Engine::openFile()
{
    const QByteArray path = QFile::encodeName(settings.path);
    if (settings.origin == FileOrigin::createExclusive) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } else {
        // Read access is only for cutting back a fragment a full disk left half written.
        fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        const int code = errno;
        return std::unexpected(MediaError {
            code == ENOSPC || code == EDQUOT ? MediaError::Reason::noSpace : MediaError::Reason::badPath, code,
            QStringLiteral("Could not create the movie %1: %2").arg(settings.path, SystemError::text(code)) });
    }
    if (settings.origin == FileOrigin::createdByCaller) {
        // Never write over something: only an empty regular file, or a character
        // device (which holds nothing to lose).
        struct stat st = {};
        const bool usable = ::fstat(fd, &st) == 0 && ((S_ISREG(st.st_mode) && st.st_size == 0) || S_ISCHR(st.st_mode));
        if (!usable) {
            ::close(fd);
            fd = -1;
            return std::unexpected(MediaError { MediaError::Reason::badPath, EEXIST,
                QStringLiteral("The movie %1 is not an empty file.").arg(settings.path) });
        }
    }
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::open()
{
    int videoTracks = 0;
    for (const Track& track : settings.tracks) {
        if (const auto* v = std::get_if<VideoTrack>(&track)) {
            ++videoTracks;
            if (v->width < 2 || v->height < 2 || v->framesPerSecond <= 0 || v->averageBitRate <= 0
                || v->maxKeyFrameInterval < 0)
                return std::unexpected(MediaError {
                    MediaError::Reason::encoderError, 0, QStringLiteral("The video settings are not usable.") });
        } else if (const auto* p = std::get_if<PassthroughAudioTrack>(&track)) {
            if (!p->format.parameters() || p->format.sampleRate() <= 0 || !settings.sessionStart)
                return std::unexpected(MediaError { MediaError::Reason::encoderError, 0,
                    QStringLiteral("The passed-through audio track is not usable.") });
        } else {
            const auto& a = std::get<AudioTrack>(track);
            if (a.sampleRate <= 0 || a.channels < 1 || a.channels > 2 || a.bitRate <= 0 || a.inputSampleRate < 0
                || a.inputChannels < 0 || a.inputChannels > 8)
                return std::unexpected(MediaError {
                    MediaError::Reason::encoderError, 0, QStringLiteral("The audio settings are not usable.") });
        }
    }
    if (videoTracks != 1)
        return std::unexpected(MediaError {
            MediaError::Reason::encoderError, 0, QStringLiteral("A movie needs exactly one video track.") });
    if (settings.sessionStart && !settings.sessionStart->isValid())
        return std::unexpected(MediaError {
            MediaError::Reason::encoderError, 0, QStringLiteral("The session start is not a valid time.") });

    const char* formatName = settings.container == Container::quickTime ? "mov" : "mp4";
    int rc = avformat_alloc_output_context2(&format, nullptr, formatName, nullptr);
    if (rc < 0 || !format)
        return std::unexpected(writeError(rc, QStringLiteral("Could not make the movie writer")));

    for (const Track& track : settings.tracks) {
        auto added = std::holds_alternative<VideoTrack>(track) ? addVideo(std::get<VideoTrack>(track))
            : std::holds_alternative<AudioTrack>(track)        ? addAudio(std::get<AudioTrack>(track))
                                                               : addPassthrough(std::get<PassthroughAudioTrack>(track));
        if (!added)
            return added;
    }

    // Only now, with every setting accepted, does a file appear.
    if (auto opened = openFile(); !opened)
        return opened;

    target = { &fd, settings.path };
    io = checkedFileOutput(&target);
    if (!io) {
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;

    AVDictionary* options = nullptr;
    fragmented = settings.fragmentInterval.isValid() && settings.fragmentInterval > MediaTime::zero();
    cutsOnTime = fragmented && settings.pacing == Pacing::realTime;
    if (fragmented) {
        // One self-contained fragment per interval, so what is on disk stays readable
        // when the process dies. The index goes out with the first fragment rather than
        // empty at the start, so that it can carry the audio encoder's priming as an
        // edit instead of shifting every track by it.
        av_dict_set(&options, "movflags", "delay_moov+default_base_moof+frag_custom", 0);
    } else if (settings.fastStart) {
        // The muxer moves the index to the front by reading the finished file again
        // through its name.
        av_dict_set(&options, "movflags", "+faststart", 0);
        av_freep(&format->url);
        format->url = av_strdup(QByteArray("file:" + QFile::encodeName(settings.path)).constData());
    }
    rc = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (rc < 0 || io->error < 0)
        return std::unexpected(
            writeError(rc < 0 ? rc : io->error, QStringLiteral("Could not write the movie %1").arg(settings.path)));
    packet.reset(av_packet_alloc());
    if (fragmented) {
        std::vector<FragmentCut::Stream> streams;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            streams.push_back({ format->streams[i]->time_base, format->streams[i] == video.stream });
        cut.emplace(
            settings.fragmentInterval, std::move(streams), [this](AVPacket& p) { return mux(&p); },
            [this] { return flushFragment(); });
    }
    for (Audio& a : audio) {
        // Audio settings were checked when the tracks were added; every audio item
        // is placed against the configured zero when there is one.
        a.expected = 0;
    }
    zero = settings.sessionStart;
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::addVideo(const VideoTrack& track)
{
    size = QSize(track.width & ~1, track.height & ~1);
    keyInterval = track.maxKeyFrameInterval > 0 ? track.maxKeyFrameInterval : track.framesPerSecond;
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        return std::unexpected(MediaError {
            MediaError::Reason::encoderError, 0, QStringLiteral("The H.264 encoder libx264 is missing.") });
    video.codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = video.codec.get();
    c->width = size.width();
    c->height = size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational { 1, kVideoTimescale };
    c->framerate = AVRational { track.framesPerSecond, 1 };
    c->bit_rate = track.averageBitRate;
    c->gop_size = keyInterval;
    c->keyint_min = std::min(keyInterval, track.framesPerSecond);
    // No B-frames: presentation and decode order stay the same, so every packet's
    // time is its frame's time and a cut-off file ends on a complete picture.
    c->max_b_frames = 0;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", track.preset.toUtf8().constData(), 0);
    if (!track.profile.isEmpty())
        av_dict_set(&options, "profile", track.profile.toUtf8().constData(), 0);
    if (track.constantBitRate) {
        c->rc_max_rate = track.averageBitRate;
        c->rc_buffer_size = int(std::min<int64_t>(track.averageBitRate, INT32_MAX));
        av_dict_set(&options, "nal-hrd", "cbr", 0);
    }
    if (settings.pacing == Pacing::realTime) {
        // Frame threads and a look-ahead hold pictures inside the encoder, all lost when a
        // recording is killed, and a fragment cannot close before they come out: counted
        // in frames, a look-ahead over a still source (a picture repeated now and then)
        // holds seconds. Threads work on slices of one picture instead, and every picture
        // comes out as it goes in (the macroblock tree needs a look-ahead, so it is off).
        // Rate control by timestamps would hold each picture until the next one says how
        // long it lasts, so it budgets by the declared rate; the timestamps pass unchanged.
        // libavcodec's default is one thread; the picture's slices are shared out over
        // as many as x264 picks for the machine, as the ffmpeg program does.
        c->thread_count = 0;
        av_dict_set(
            &options, "x264-params", "sliced-threads=1:sync-lookahead=0:rc-lookahead=0:mbtree=0:force-cfr=1", 0);
    }
    // Scene cuts may add key frames but never stretch the distance past gop_size.
    const int rc = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (rc < 0)
        return std::unexpected(writeError(rc, QStringLiteral("The H.264 encoder refused the settings")));

    video.stream = avformat_new_stream(format, nullptr);
    video.stream->time_base = c->time_base;
    avcodec_parameters_from_context(video.stream->codecpar, c);
    video.frameTicks = std::max<int64_t>(1, kVideoTimescale / track.framesPerSecond);
    video.keyTicks = std::max<int64_t>(1, int64_t(keyInterval) * kVideoTimescale / track.framesPerSecond);

    video.frame.reset(av_frame_alloc());
    video.frame->format = c->pix_fmt;
    video.frame->width = c->width;
    video.frame->height = c->height;
    if (av_frame_get_buffer(video.frame.get(), 0) < 0)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
    if (settings.pacing == Pacing::realTime)
        return warmEncoder();
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::warmEncoder()
{
    // The encoder's first picture costs it several times a later one (it maps its frames
    // and wakes its threads), and so does the first conversion into `frame`. Paid here,
    // before the recording's time zero, a starved machine does not pay it inside the
    // first fragment, which a kill would then not find on disk. The picture is black and
    // its packet is thrown away; the recording's first picture is a key frame of its
    // own, so nothing refers to it.
    AVFrame* f = video.frame.get();
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? f->height : (f->height + 1) / 2;
        std::memset(f->data[plane], plane == 0 ? 16 : 128, size_t(f->linesize[plane]) * size_t(rows));
    }
    f->pts = -video.frameTicks;
    f->pict_type = AV_PICTURE_TYPE_I;
    video.warmPending = true;
    auto sent = sendFrame(video.codec.get(), video.stream, f, video.frameTicks);
    f->pict_type = AV_PICTURE_TYPE_NONE;
    return sent;
}

namespace
{

// One AAC frame of silence for a stream stored as `parameters`: an all-zero frame needs
// nothing from the frames around it, so one copy fills any number of places. Empty for
// another codec or profile, or when the encoder is missing.
QByteArray encodedSilence(const AVCodecParameters* parameters, int64_t* frameSamples)
{
    if (parameters->codec_id != AV_CODEC_ID_AAC
        || (parameters->profile != FF_PROFILE_UNKNOWN && parameters->profile != FF_PROFILE_AAC_LOW)
        || (parameters->frame_size != 0 && parameters->frame_size != 1024) || parameters->sample_rate <= 0
        || parameters->ch_layout.nb_channels <= 0)
        return {};
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        return {};
    CodecPtr codec(avcodec_alloc_context3(encoder));
    if (!codec)
        return {};
    AVCodecContext* c = codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = parameters->sample_rate;
    av_channel_layout_default(&c->ch_layout, parameters->ch_layout.nb_channels);
    c->bit_rate = 64000;
    c->time_base = AVRational { 1, parameters->sample_rate };
    if (avcodec_open2(c, encoder, nullptr) < 0 || c->frame_size != 1024)
        return {};
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet)
        return {};
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    frame->nb_samples = c->frame_size;
    if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    av_samples_set_silence(frame->data, 0, frame->nb_samples, c->ch_layout.nb_channels, c->sample_fmt);
    // The encoder answers a frame late; the third packet follows silence on both sides.
    QByteArray silence;
    int packets = 0;
    for (int i = 0; i < 8 && packets < 3; ++i) {
        frame->pts = int64_t(i) * c->frame_size;
        if (avcodec_send_frame(c, frame.get()) < 0)
            return {};
        while (avcodec_receive_packet(c, packet.get()) == 0) {
            if (++packets == 3)
                silence = QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
            av_packet_unref(packet.get());
        }
    }
    // Drained, so that the encoder closes with nothing left to say.
    avcodec_send_frame(c, nullptr);
    while (avcodec_receive_packet(c, packet.get()) == 0)
        av_packet_unref(packet.get());
    *frameSamples = c->frame_size;
    return silence;
}

} // namespace

std::expected<void, MediaError> MovieWriter::Engine::addPassthrough(const PassthroughAudioTrack& track)
{
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, track.format.parameters()) < 0)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
    // The source container's tag may mean nothing in this one; the muxer picks its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = AVRational { 1, track.format.sampleRate() };
    Passthrough added;
    added.stream = stream;
    added.sampleRate = track.format.sampleRate();
    added.silence = encodedSilence(track.format.parameters(), &added.frameSamples);
    passthrough.push_back(std::move(added));
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::writeStoredPacket(PacketItem& item)
{
    Passthrough& track = passthrough[size_t(item.track)];
    // Sound left out between two packets (a sped-up or dropped stretch) is filled with
    // silence, so that a player that plays the packets back to back stays in step with
    // the picture: as many silent frames as bring it nearest to this packet's time.
    if (track.playedTo && !track.silence.isEmpty()) {
        const int64_t n = track.frameSamples;
        const int64_t gap = item.pts - *track.playedTo;
        for (int64_t k = std::max<int64_t>(0, (gap + n / 2) / n); k > 0; --k) {
            const int64_t pts = item.pts - k * n;
            if (pts <= track.lastPts)
                continue;
            if (auto written = writeStored(track, track.silence.constData(), int(track.silence.size()), pts, n);
                !written)
                return written;
            *track.playedTo += n;
        }
    }
    if (!track.playedTo)
        track.playedTo = item.pts;
    *track.playedTo += track.frameSamples > 0 ? track.frameSamples : item.duration;
    return writeStored(track, item.data.constData(), int(item.data.size()), item.pts, item.duration);
}

std::expected<void, MediaError> MovieWriter::Engine::writeStored(
    Passthrough& track, const char* data, int size, int64_t pts, int64_t duration)
{
    if (av_new_packet(packet.get(), size) < 0)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
    std::memcpy(packet->data, data, size_t(size));
    packet->pts = pts;
    packet->dts = pts;
    packet->duration = duration;
    packet->flags |= AV_PKT_FLAG_KEY;
    track.lastPts = pts;
    av_packet_rescale_ts(packet.get(), AVRational { 1, track.sampleRate }, track.stream->time_base);
    packet->stream_index = track.stream->index;
    auto written = writePacket(packet.get());
    av_packet_unref(packet.get());
    if (!written)
        return std::unexpected(written.error());
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::addAudio(const AudioTrack& track)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, 0, QStringLiteral("The AAC encoder is missing.") });
    Audio a;
    a.settings = track;
    a.inputRate = track.inputSampleRate > 0 ? track.inputSampleRate : track.sampleRate;
    a.inputChannels = track.inputChannels > 0 ? track.inputChannels : track.channels;
    a.codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = a.codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = track.sampleRate;
    av_channel_layout_default(&c->ch_layout, track.channels);
    c->bit_rate = track.bitRate;
    c->time_base = AVRational { 1, track.sampleRate };
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, encoder, nullptr);
    if (rc < 0)
        return std::unexpected(writeError(rc, QStringLiteral("The AAC encoder refused the settings")));

    a.stream = avformat_new_stream(format, nullptr);
    a.stream->time_base = c->time_base;
    avcodec_parameters_from_context(a.stream->codecpar, c);

    AVChannelLayout inputLayout = {};
    av_channel_layout_default(&inputLayout, a.inputChannels);
    SwrContext* swr = nullptr;
    rc = swr_alloc_set_opts2(&swr, &c->ch_layout, AV_SAMPLE_FMT_FLTP, c->sample_rate, &inputLayout, AV_SAMPLE_FMT_FLT,
        a.inputRate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    a.resampler.reset(swr);
    copyMonoToBothSides(swr, a.inputChannels, track.channels);
    if (rc < 0 || swr_init(swr) < 0)
        return std::unexpected(MediaError {
            MediaError::Reason::encoderError, 0, QStringLiteral("The audio converter refused the settings.") });
    a.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, track.channels, c->frame_size > 0 ? c->frame_size * 4 : 4096);
    a.frame.reset(av_frame_alloc());
    a.frame->format = AV_SAMPLE_FMT_FLTP;
    a.frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&a.frame->ch_layout, &c->ch_layout);
    a.frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    if (!a.fifo || av_frame_get_buffer(a.frame.get(), 0) < 0)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
    audio.push_back(std::move(a));
    return {};
}

void MovieWriter::Engine::closeAll()
{
    cut.reset();
    // The encoders go with the job, not with the writer, which its owner keeps for its
    // figures: x264 parks a pool of threads and frames for as long as its context lives.
    video.codec.reset();
    video.frame.reset();
    video.lastPicture.reset();
    video.scaler.reset();
    packet.reset();
    for (Audio& a : audio) {
        a.codec.reset();
        a.frame.reset();
        a.resampler.reset();
        if (a.fifo)
            av_audio_fifo_free(a.fifo);
        a.fifo = nullptr;
    }
    if (format) {
        avformat_free_context(format);
        format = nullptr;
    }
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void MovieWriter::Engine::fail(MediaError error)
{
    std::lock_guard lock(mutex);
    if (!shared.failure)
        shared.failure = std::move(error);
    shared.status = Status::failed;
    shared.queue.clear();
    shared.queuedVideo = 0;
    std::fill(shared.queuedAudio.begin(), shared.queuedAudio.end(), 0);
    std::fill(shared.queuedPackets.begin(), shared.queuedPackets.end(), 0);
    room.notify_all();
    wake.notify_all();
}

void MovieWriter::Engine::recycle(std::vector<float>&& buffer)
{
    buffer.clear();
    std::lock_guard lock(mutex);
    // A handful of spare buffers covers the blocks in flight per track.
    if (shared.spareBuffers.size() < size_t(8 * std::max<size_t>(1, audio.size())))
        shared.spareBuffers.push_back(std::move(buffer));
}

std::expected<void, MediaError> MovieWriter::Engine::sendFrame(
    AVCodecContext* codec, AVStream* stream, AVFrame* frame, int64_t packetDuration)
{
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0 && rc != AVERROR_EOF)
        return std::unexpected(writeError(rc, QStringLiteral("The encoder refused a frame")));
    // Its own packet: the picture and the sound are encoded on threads of their own.
    PacketPtr out(av_packet_alloc());
    if (!out)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
    for (;;) {
        rc = avcodec_receive_packet(codec, out.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return {};
        if (rc < 0)
            return std::unexpected(writeError(rc, QStringLiteral("The encoder failed")));
        if (stream == video.stream && video.warmPending && out->pts == -video.frameTicks) {
            video.warmPending = false;
            av_packet_unref(out.get());
            continue;
        }
        if (packetDuration > 0 && out->duration <= 0)
            out->duration = packetDuration;
        av_packet_rescale_ts(out.get(), codec->time_base, stream->time_base);
        out->stream_index = stream->index;
        auto written = writePacket(out.get());
        av_packet_unref(out.get());
        if (!written)
            return std::unexpected(written.error());
        if (!*written && stream == video.stream) {
            // The pictures after it were coded against it: the next one starts afresh.
            video.forceKey = true;
            video.leftOutInEncoder = true;
        }
    }
}

void MovieWriter::Engine::noteMuxed(const AVPacket* p)
{
    const int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (p->stream_index != video.stream->index || !zero || pts == AV_NOPTS_VALUE)
        return;
    ++muxed.videoFrames;
    const AVRational base = format->streams[p->stream_index]->time_base;
    muxed.lastVideoTime
        = *zero + MediaTime(av_rescale_q(pts, base, AVRational { 1, kVideoTimescale }), kVideoTimescale);
}

std::expected<void, MediaError> MovieWriter::Engine::mux(AVPacket* p)
{
    noteMuxed(p);
    takeLibraryError();
    const int rc = av_write_frame(format, p);
    auto written = afterWrite(rc);
    // The return code says only "Invalid argument"; the muxer's own line says why.
    if (!written)
        if (const QString said = takeLibraryError(); !said.isEmpty())
            written.error().message += QStringLiteral(" (%1)").arg(said);
    return written;
}

void MovieWriter::Engine::noteWhole()
{
    std::lock_guard lock(mutex);
    kept = muxed;
}

std::expected<void, MediaError> MovieWriter::Engine::flushFragment()
{
    // The muxer's first cut writes only the movie's index and keeps the samples for the
    // next one; a second cut sends them, so the first fragment reaches the file at its
    // own boundary like every later one. Both are flushed together below: an index alone
    // on disk, as a kill between the two would leave it, is a movie with nothing in it.
    const int cuts = indexWritten ? 1 : 2;
    const int flags = format->flags;
    format->flags &= ~AVFMT_FLAG_FLUSH_PACKETS;
    for (int i = 0; i < cuts; ++i) {
        if (av_write_frame(format, nullptr) < 0 && io->error >= 0)
            io->error = AVERROR(EIO);
    }
    format->flags = flags;
    indexWritten = true;
    // The finished fragment goes to the file at once: a quiet picture makes fragments
    // far smaller than the output buffer, which would otherwise keep them from disk.
    if (io->error >= 0)
        avio_flush(io);
    if (io->error < 0)
        return std::unexpected(
            writeError(io->error, QStringLiteral("Could not write the movie %1").arg(settings.path)));
    noteWhole();
    return {};
}

void MovieWriter::Engine::cutBackToWhole()
{
    // A full disk stops a write in the middle of a fragment; what the file holds of it
    // would not decode.
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const auto cut = cutToWholeFragments(fd, settings.path);
    if (!cut)
        platform::log::write(QStringLiteral("Kivo: could not cut %1 back to its last whole fragment: %2")
                                 .arg(settings.path, cut.error().message));
    else if (*cut < int64_t(st.st_size))
        platform::log::write(QStringLiteral("Kivo: cut %1 back to its last whole fragment (%2 of %3 bytes kept)")
                                 .arg(QFileInfo(settings.path).fileName())
                                 .arg(*cut)
                                 .arg(int64_t(st.st_size)));
}

std::expected<bool, MediaError> MovieWriter::Engine::writePacket(AVPacket* written)
{
    std::lock_guard muxing(muxMutex);
    if (!fragmented) {
        noteMuxed(written);
        if (auto done = afterWrite(av_interleaved_write_frame(format, written)); !done)
            return std::unexpected(done.error());
        return true;
    }
    PacketPtr copy(av_packet_clone(written));
    if (!copy)
        return std::unexpected(
            MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
    const int64_t boundaries = cut->boundaries();
    auto taken = cut->write(std::move(copy));
    if (!taken)
        return std::unexpected(taken.error());
    if (cut->boundaries() != boundaries)
        noteBoundary();
    return *taken == FragmentCut::Taken::written;
}

void MovieWriter::Engine::noteBoundary()
{
    // With muxMutex held.
    std::lock_guard lock(mutex);
    shared.clockCutAt = clockCutAfter(cut->boundaries());
    shared.clockWaits = false;
    wake.notify_all();
}

bool MovieWriter::Engine::clockCutDue() const
{
    // With mutex held.
    return cutsOnTime && !shared.finishing && !shared.clockWaits && shared.zero && shared.newestAppended
        && (*shared.newestAppended - *shared.zero).seconds() >= shared.clockCutAt;
}

int MovieWriter::Engine::queuedSound() const
{
    // With mutex held.
    int n = 0;
    for (int q : shared.queuedAudio)
        n += q;
    return n;
}

std::expected<void, MediaError> MovieWriter::Engine::cutOnClock()
{
    // A starved machine encodes pictures slower than they come, or spends seconds on
    // one: the queue then runs behind the recording, and a fragment that waited for its
    // pictures would reach the disk late or never, so a kill would find nothing. Once
    // the clock is past a boundary, its fragment goes to disk with what was encoded: the
    // newest picture held to the boundary, and pictures still waiting for that fragment
    // left out.
    std::lock_guard muxing(muxMutex);
    const int64_t boundaryTicks = cut->boundaryIn(kVideoTimescale);
    auto onClock = cut->cutOnClock();
    if (!onClock)
        return std::unexpected(onClock.error());
    std::lock_guard lock(mutex);
    if (*onClock == FragmentCut::OnClock::cut) {
        for (auto it = shared.queue.begin(); it != shared.queue.end();) {
            if (const auto* v = std::get_if<VideoItem>(&it->payload); v && v->ticks < boundaryTicks) {
                --shared.queuedVideo;
                if (!v->repeat)
                    ++shared.statistics.videoFramesLeftOutLate;
                it = shared.queue.erase(it);
            } else {
                ++it;
            }
        }
        // Taken now, they would come after the picture held to the boundary.
        shared.picturesFrom = std::max(shared.picturesFrom, boundaryTicks);
        shared.lastVideoTicks = std::max(shared.lastVideoTicks, boundaryTicks - 1);
        ++shared.statistics.fragmentsCutOnClock;
        shared.clockCutAt = clockCutAfter(cut->boundaries());
        room.notify_all();
        return {};
    }
    // No picture of this fragment was encoded: one on its way is waited for, and a
    // picture that stands still is shown again at the boundary.
    shared.clockWaits = true;
    if (shared.queuedVideo > 0 || shared.pictureInFlight || !shared.pictureEncoded || !shared.zero
        || shared.lastVideoTicks >= boundaryTicks)
        return {};
    shared.lastVideoTicks = boundaryTicks;
    ++shared.statistics.videoFramesRepeated;
    ++shared.queuedVideo;
    VideoItem again;
    again.repeat = true;
    again.ticks = boundaryTicks;
    again.zero = *shared.zero;
    shared.queue.push_back(QueueItem { std::move(again) });
    wake.notify_all();
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::encodeVideo(VideoItem& item)
{
    if (item.repeat) {
        if (video.framesSinceKey < 0)
            return {};
        FramePtr again(av_frame_alloc());
        if (!again || av_frame_ref(again.get(), video.lastPicture ? video.lastPicture.get() : video.frame.get()) < 0)
            return std::unexpected(
                MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
        if (auto sent = encodePicture(again.get(), item.ticks, true); !sent)
            return std::unexpected(sent.error());
        return {};
    }
    // Only this thread sets the time zero, so it is read here without the sound's lock,
    // which the sound thread holds through its encoding and its fragment's writes.
    if (!zero) {
        std::lock_guard sound(soundMutex);
        zero = item.zero;
        // Audio that waited for the first picture can now be placed.
        for (Audio& a : audio) {
            while (!a.preroll.empty()) {
                AudioItem pending = std::move(a.preroll.front());
                a.preroll.pop_front();
                if (auto placed = placeAudio(a, pending); !placed)
                    return placed;
                recycle(std::move(pending.samples));
            }
            a.prerollFrames = 0;
        }
    }

    AVFrame* picture = video.frame.get();
    FramePtr made; // a reference to a picture converted ahead, given its own times
    if (item.picture) {
        made.reset(av_frame_alloc());
        if (!made || av_frame_ref(made.get(), item.picture->data()->frame()) < 0)
            return std::unexpected(
                MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
        picture = made.get();
        video.lastPicture = std::move(made);
    } else {
        video.lastPicture.reset();
        const QImage image = encoderImage(std::move(item.image));
        const QRect crop = aspectFillCrop(image.size(), size);
        if (!video.scaler || video.scalerSource != crop.size()) {
            video.scaler.reset(encoderScaler(crop.size(), size));
            if (!video.scaler)
                return std::unexpected(MediaError { MediaError::Reason::encoderError, 0,
                    QStringLiteral("The picture converter refused a frame size.") });
            video.scalerSource = crop.size();
        }
        if (av_frame_make_writable(video.frame.get()) < 0)
            return std::unexpected(
                MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
        if (const int rc = convertForEncoder(video.scaler.get(), image, crop, video.frame.get()); rc < 0)
            return std::unexpected(writeError(rc, QStringLiteral("The picture converter failed")));
    }
    auto sent = encodePicture(picture, item.ticks, false);
    if (!sent)
        return std::unexpected(sent.error());
    std::lock_guard lock(mutex);
    shared.pictureEncoded = true;
    if (*sent)
        ++shared.statistics.videoFramesEncoded;
    return {};
}

std::expected<bool, MediaError> MovieWriter::Engine::encodePicture(AVFrame* picture, int64_t ticks, bool repeat)
{
    // A picture not after the last one would go back in time: left out, never an error.
    if (video.lastTicks && ticks <= *video.lastTicks) {
        if (!repeat) {
            std::lock_guard lock(mutex);
            ++shared.statistics.videoFramesLeftOutLate;
        }
        return false;
    }
    video.lastTicks = ticks;
    picture->pts = ticks;
    // libx264 counts frames between key frames, which stretches the interval in time
    // when the source runs slower than its declared rate or frames are dropped as
    // busy; a key frame is also forced once the interval's time has passed.
    const bool key = video.forceKey || video.framesSinceKey < 0 || video.framesSinceKey >= keyInterval
        || ticks - video.lastKeyTicks >= video.keyTicks;
    picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key) {
        video.lastKeyTicks = ticks;
        video.framesSinceKey = 0;
        video.forceKey = false;
    }
    ++video.framesSinceKey;
    video.leftOutInEncoder = false;
    if (auto sent = sendFrame(video.codec.get(), video.stream, picture, video.frameTicks); !sent)
        return std::unexpected(sent.error());
    if (video.leftOutInEncoder && !repeat) {
        std::lock_guard lock(mutex);
        ++shared.statistics.videoFramesLeftOutLate;
    }
    return !video.leftOutInEncoder;
}

std::expected<void, MediaError> MovieWriter::Engine::feedAudio(Audio& track, const float* interleaved, int frames)
{
    // Convert through the encoder frame's planes in pieces whose output fits them,
    // so the resampler never piles up output of its own.
    const int piece = track.frame->nb_samples;
    const int take = std::max(1, int(int64_t(piece) * track.inputRate / track.settings.sampleRate / 2));
    for (int done = 0; done < frames;) {
        const int n = std::min(take, frames - done);
        if (av_frame_make_writable(track.frame.get()) < 0)
            return std::unexpected(
                MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
        const uint8_t* in[1] = { reinterpret_cast<const uint8_t*>(interleaved + int64_t(done) * track.inputChannels) };
        const int made = swr_convert(track.resampler.get(), track.frame->data, piece, in, n);
        if (made < 0)
            return std::unexpected(writeError(made, QStringLiteral("The audio converter failed")));
        if (made > 0 && av_audio_fifo_write(track.fifo, reinterpret_cast<void**>(track.frame->data), made) < made)
            return std::unexpected(
                MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
        done += n;
        if (auto drained = drainAudio(track, false); !drained)
            return drained;
    }
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::drainAudio(Audio& track, bool flush)
{
    const int frameSize = track.frame->nb_samples;
    while (av_audio_fifo_size(track.fifo) >= frameSize || (flush && av_audio_fifo_size(track.fifo) > 0)) {
        const int take = std::min(frameSize, av_audio_fifo_size(track.fifo));
        if (av_frame_make_writable(track.frame.get()) < 0)
            return std::unexpected(
                MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
        av_audio_fifo_read(track.fifo, reinterpret_cast<void**>(track.frame->data), take);
        track.frame->nb_samples = take;
        track.frame->pts = track.encodedFrames;
        track.encodedFrames += take;
        auto sent = sendFrame(track.codec.get(), track.stream, track.frame.get(), 0);
        track.frame->nb_samples = frameSize;
        if (!sent)
            return sent;
    }
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::placeAudio(Audio& track, AudioItem& item)
{
    const int channels = track.inputChannels;
    int64_t frames = int64_t(item.samples.size()) / channels;
    const float* data = item.samples.data();
    const MediaTime offset = (item.time - *zero).converted(track.inputRate);
    if (!offset.isValid())
        return {};
    int64_t start = offset.value;
    auto countInto = [this](int64_t Statistics::*field, int64_t n) {
        std::lock_guard lock(mutex);
        shared.statistics.*field += n;
    };
    if (start < 0) { // before the first picture
        const int64_t cut = std::min(frames, -start);
        countInto(&Statistics::audioFramesBeforeStart, cut);
        data += cut * channels;
        frames -= cut;
        start = 0;
    }
    if (frames == 0)
        return {};
    const int64_t slack = int64_t(kAudioSlackSeconds * track.inputRate);
    if (start > track.expected + slack) {
        int64_t gap = start - track.expected;
        countInto(&Statistics::audioFramesSilenceInserted, gap);
        static const std::vector<float> silence(size_t(kSilenceChunkFrames) * 8, 0.0f);
        while (gap > 0) {
            const int n = int(std::min<int64_t>(gap, kSilenceChunkFrames));
            if (auto fed = feedAudio(track, silence.data(), n); !fed)
                return fed;
            gap -= n;
            track.expected += n;
        }
    } else if (start < track.expected - slack) {
        const int64_t cut = std::min(frames, track.expected - start);
        countInto(&Statistics::audioFramesTrimmed, cut);
        data += cut * channels;
        frames -= cut;
    }
    if (frames == 0)
        return {};
    track.expected += frames;
    return feedAudio(track, data, int(frames));
}

std::expected<void, MediaError> MovieWriter::Engine::flushAll()
{
    for (Audio& a : audio) {
        // What the resampler still holds, then the short last frame, then the encoder.
        for (;;) {
            if (av_frame_make_writable(a.frame.get()) < 0)
                return std::unexpected(
                    MediaError { MediaError::Reason::encoderError, ENOMEM, QStringLiteral("Out of memory.") });
            const int made = swr_convert(a.resampler.get(), a.frame->data, a.frame->nb_samples, nullptr, 0);
            if (made <= 0)
                break;
            av_audio_fifo_write(a.fifo, reinterpret_cast<void**>(a.frame->data), made);
        }
        if (auto drained = drainAudio(a, true); !drained)
            return drained;
        if (auto sent = sendFrame(a.codec.get(), a.stream, nullptr, 0); !sent)
            return sent;
    }
    if (auto sent = sendFrame(video.codec.get(), video.stream, nullptr, video.frameTicks); !sent)
        return sent;
    std::lock_guard muxing(muxMutex);
    if (fragmented)
        return cut->finish();
    if (int rc = av_interleaved_write_frame(format, nullptr); rc < 0)
        return std::unexpected(writeError(rc, QStringLiteral("Could not write the movie %1").arg(settings.path)));
    return {};
}

std::expected<void, MediaError> MovieWriter::Engine::takeAudio(AudioItem& a)
{
    // With soundMutex held.
    Audio& track = audio[size_t(a.track)];
    if (zero) {
        auto placed = placeAudio(track, a);
        recycle(std::move(a.samples));
        return placed;
    }
    // Keep the newest second while waiting for the first picture.
    track.prerollFrames += int64_t(a.samples.size()) / track.inputChannels;
    track.preroll.push_back(std::move(a));
    while (track.prerollFrames > int64_t(kPrerollSeconds * track.inputRate) && track.preroll.size() > 1) {
        const int64_t n = int64_t(track.preroll.front().samples.size()) / track.inputChannels;
        track.prerollFrames -= n;
        {
            std::lock_guard lock(mutex);
            shared.statistics.audioFramesBeforeStart += n;
        }
        recycle(std::move(track.preroll.front().samples));
        track.preroll.pop_front();
    }
    return {};
}

void MovieWriter::Engine::runSound()
{
    // Sound costs little to encode and must not wait behind a picture that takes long
    // (a starved machine): the fragment a kill keeps is cut with it.
    for (;;) {
        std::optional<AudioItem> item;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] {
                return shared.cancelling || shared.status != Status::writing || shared.finishing || queuedSound() > 0
                    || clockCutDue();
            });
            if (shared.cancelling || shared.status != Status::writing)
                break;
            if (queuedSound() > 0) {
                const auto next = std::find_if(shared.queue.begin(), shared.queue.end(),
                    [](const QueueItem& q) { return std::holds_alternative<AudioItem>(q.payload); });
                item = std::move(std::get<AudioItem>(next->payload));
                shared.queue.erase(next);
                --shared.queuedAudio[size_t(item->track)];
                room.notify_all();
            } else if (!clockCutDue()) {
                break; // finishing, and every block taken
            }
        }
        std::expected<void, MediaError> done;
        if (item) {
            std::lock_guard sound(soundMutex);
            done = takeAudio(*item);
        } else {
            done = cutOnClock();
        }
        if (!done) {
            fail(done.error());
            break;
        }
    }
}

void MovieWriter::Engine::run()
{
    // Real-time fragmented writers take the sound on a thread of their own; this one
    // takes the pictures (and every item otherwise).
    const bool soundApart = cutsOnTime;
    if (soundApart)
        soundThread = std::thread([this] {
            pthread_setname_np(pthread_self(), "kivo.movie.snd");
            runSound();
        });
    auto mine = [soundApart](const QueueItem& q) {
        return !soundApart || !std::holds_alternative<AudioItem>(q.payload);
    };
    for (;;) {
        QueueItem item;
        {
            std::unique_lock lock(mutex);
            auto hasWork = [&] { return soundApart ? int(shared.queue.size()) > queuedSound() : !shared.queue.empty(); };
            wake.wait(lock, [&] {
                return hasWork() || shared.finishing || shared.cancelling || shared.status != Status::writing;
            });
            if (shared.cancelling || shared.status != Status::writing)
                break;
            if (!hasWork()) // finishing and drained
                break;
            const auto next = std::find_if(shared.queue.begin(), shared.queue.end(), mine);
            item = std::move(*next);
            shared.queue.erase(next);
            room.notify_all();
            if (auto* v = std::get_if<VideoItem>(&item.payload)) {
                --shared.queuedVideo;
                if (v->ticks < shared.picturesFrom) {
                    // Its fragment was cut on the clock while it waited.
                    if (!v->repeat)
                        ++shared.statistics.videoFramesLeftOutLate;
                    continue;
                }
                shared.pictureInFlight = true;
            } else if (const auto* p = std::get_if<PacketItem>(&item.payload)) {
                --shared.queuedPackets[size_t(p->track)];
            } else {
                --shared.queuedAudio[size_t(std::get<AudioItem>(item.payload).track)];
            }
        }
        std::expected<void, MediaError> done;
        if (auto* v = std::get_if<VideoItem>(&item.payload)) {
            done = encodeVideo(*v);
            std::lock_guard lock(mutex);
            shared.pictureInFlight = false;
            shared.clockWaits = false;
            wake.notify_all();
        } else if (auto* p = std::get_if<PacketItem>(&item.payload)) {
            done = writeStoredPacket(*p);
        } else {
            std::lock_guard sound(soundMutex);
            done = takeAudio(std::get<AudioItem>(item.payload));
        }
        if (!done) {
            fail(done.error());
            break;
        }
    }
    if (soundThread.joinable()) {
        {
            std::lock_guard lock(mutex);
            wake.notify_all();
        }
        soundThread.join();
    }

    bool cancelled = false;
    bool writing = false;
    {
        std::lock_guard lock(mutex);
        cancelled = shared.cancelling;
        writing = shared.status == Status::writing;
    }
    if (!cancelled && writing) {
        auto flushed = flushAll();
        if (!flushed) {
            fail(flushed.error());
        }
    }
    // Close the movie in every case, so the fragments written so far stay readable
    // and the index of a finished movie is complete.
    if (!trailerWritten && format) {
        trailerWritten = true;
        const int rc = av_write_trailer(format);
        if ((rc < 0 || io->error < 0) && !cancelled)
            fail(writeError(
                io->error < 0 ? io->error : rc, QStringLiteral("Could not finish the movie %1").arg(settings.path)));
        else if (rc >= 0 && io->error >= 0)
            noteWhole();
        bool failed = false;
        {
            std::lock_guard lock(mutex);
            failed = shared.status == Status::failed;
        }
        if (failed && fragmented)
            cutBackToWhole();
    }
    if (fd >= 0 && ::close(fd) != 0 && !cancelled)
        fail(writeError(AVERROR(errno), QStringLiteral("Could not finish the movie %1").arg(settings.path)));
    fd = -1;
    {
        std::lock_guard lock(mutex);
        if (shared.status == Status::writing)
            shared.status = cancelled ? Status::cancelled : Status::finished;
        for (Audio& a : audio) {
            for (const AudioItem& pending : a.preroll)
                shared.statistics.audioFramesBeforeStart += int64_t(pending.samples.size()) / a.inputChannels;
            a.preroll.clear();
        }
        room.notify_all();
    }
}

std::expected<std::unique_ptr<MovieWriter>, MediaError> MovieWriter::start(Settings settings)
{
    quietLibraryLogs();
    auto engine = std::make_unique<Engine>();
    engine->settings = std::move(settings);
    if (auto opened = engine->open(); !opened) {
        const bool madeTheFile = engine->fd >= 0 && engine->settings.origin == FileOrigin::createExclusive;
        engine->closeAll();
        // Remove only a file this writer created itself.
        if (madeTheFile)
            ::unlink(QFile::encodeName(engine->settings.path).constData());
        return std::unexpected(opened.error());
    }
    engine->shared.queuedAudio.assign(engine->audio.size(), 0);
    engine->shared.queuedPackets.assign(engine->passthrough.size(), 0);
    engine->shared.lastPacketPts.assign(engine->passthrough.size(), std::numeric_limits<int64_t>::min());
    engine->shared.zero = engine->settings.sessionStart;
    engine->shared.clockCutAt = engine->clockCutAfter(1);
    platform::log::write(describe(engine->settings, engine->size, engine->keyInterval));
    Engine* raw = engine.get();
    engine->thread = std::thread([raw] {
        pthread_setname_np(pthread_self(), "kivo.movie");
        raw->run();
    });
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(engine)));
}

MovieWriter::MovieWriter(std::unique_ptr<Engine> engine)
    : engine_(std::move(engine))
{
}

MovieWriter::~MovieWriter()
{
    cancel();
}

MovieWriter::Append MovieWriter::appendVideo(const QImage& frame, MediaTime presentationTime)
{
    return engine_->appendVideo(VideoItem { frame, std::nullopt, 0, {} }, frame.isNull(), presentationTime);
}

MovieWriter::Append MovieWriter::appendVideo(const VideoPicture& picture, MediaTime presentationTime)
{
    const bool malformed = picture.isNull() || picture.size() != engine_->size;
    return engine_->appendVideo(VideoItem { QImage(), picture, 0, {} }, malformed, presentationTime);
}

MovieWriter::Append MovieWriter::appendRepeat(MediaTime presentationTime)
{
    VideoItem item { QImage(), std::nullopt, 0, {} };
    item.repeat = true;
    return engine_->appendVideo(std::move(item), false, presentationTime);
}

MovieWriter::Append MovieWriter::Engine::appendVideo(VideoItem item, bool malformed, MediaTime presentationTime)
{
    Engine& e = *this;
    if (malformed || !presentationTime.isValid()) {
        std::lock_guard lock(e.mutex);
        if (!e.takesData())
            return Append::notWriting;
        ++e.shared.statistics.videoFramesDroppedNotAdvancing;
        return Append::dropped;
    }
    std::unique_lock lock(e.mutex);
    if (item.repeat ? !e.takesData() : !e.takesDataAfterRoom(lock, e.shared.queuedVideo, e.videoQueueLimit()))
        return Append::notWriting;
    if (item.repeat && !e.shared.firstVideo)
        return Append::dropped;
    const MediaTime zero = e.shared.zero.value_or(presentationTime);
    const MediaTime offset = (presentationTime - zero).converted(kVideoTimescale);
    if (!offset.isValid() || offset.value <= e.shared.lastVideoTicks) {
        if (!item.repeat)
            ++e.shared.statistics.videoFramesDroppedNotAdvancing;
        return Append::dropped;
    }
    if (!item.repeat && e.shared.queuedVideo >= e.videoQueueLimit()) {
        ++e.shared.statistics.videoFramesDroppedBusy;
        return Append::dropped;
    }
    e.shared.zero = zero;
    e.shared.lastVideoTicks = offset.value;
    if (!e.shared.firstVideo)
        e.shared.firstVideo = presentationTime;
    e.shared.lastVideo = presentationTime;
    if (!e.shared.newestAppended || presentationTime > *e.shared.newestAppended)
        e.shared.newestAppended = presentationTime;
    if (item.repeat)
        ++e.shared.statistics.videoFramesRepeated;
    else
        ++e.shared.statistics.videoFramesAccepted;
    ++e.shared.queuedVideo;
    item.ticks = offset.value;
    item.zero = zero;
    e.shared.queue.push_back(QueueItem { std::move(item) });
    e.wake.notify_all();
    return Append::accepted;
}

MovieWriter::Append MovieWriter::appendAudio(
    int audioTrack, const float* interleaved, int frameCount, MediaTime presentationTime)
{
    Engine& e = *engine_;
    std::unique_lock lock(e.mutex);
    if (!e.takesData())
        return Append::notWriting;
    if (audioTrack < 0 || size_t(audioTrack) >= e.audio.size() || !interleaved || frameCount <= 0
        || !presentationTime.isValid())
        return Append::dropped;
    const size_t track = size_t(audioTrack);
    if (!e.takesDataAfterRoom(lock, e.shared.queuedAudio[track], kMaxQueuedAudioBlocks))
        return Append::notWriting;
    if (e.shared.queuedAudio[track] >= kMaxQueuedAudioBlocks) {
        ++e.shared.statistics.audioBlocksDroppedBusy;
        return Append::dropped;
    }
    std::vector<float> samples;
    if (!e.shared.spareBuffers.empty()) {
        samples = std::move(e.shared.spareBuffers.back());
        e.shared.spareBuffers.pop_back();
    }
    const int channels = e.audio[track].inputChannels;
    samples.assign(interleaved, interleaved + int64_t(frameCount) * channels);
    ++e.shared.queuedAudio[track];
    ++e.shared.statistics.audioBlocksAccepted;
    if (const MediaTime end = presentationTime + MediaTime(frameCount, e.audio[track].inputRate);
        end.isValid() && (!e.shared.newestAppended || end > *e.shared.newestAppended))
        e.shared.newestAppended = end;
    e.shared.queue.push_back(QueueItem { AudioItem { audioTrack, std::move(samples), presentationTime } });
    e.wake.notify_all();
    return Append::accepted;
}

MovieWriter::Append MovieWriter::appendPassthroughAudio(
    int passthroughTrack, const EncodedAudioPacket& packet, MediaTime presentationTime)
{
    Engine& e = *engine_;
    std::unique_lock lock(e.mutex);
    if (!e.takesData())
        return Append::notWriting;
    if (passthroughTrack < 0 || size_t(passthroughTrack) >= e.passthrough.size() || packet.data.isEmpty()
        || !presentationTime.isValid()) {
        ++e.shared.statistics.passthroughPacketsDropped;
        return Append::dropped;
    }
    const size_t track = size_t(passthroughTrack);
    if (!e.takesDataAfterRoom(lock, e.shared.queuedPackets[track], kMaxQueuedAudioBlocks))
        return Append::notWriting;
    const int rate = e.passthrough[track].sampleRate;
    const MediaTime offset = (presentationTime - *e.settings.sessionStart).converted(rate);
    // Times that meet in the same tick (a packet just before a cut and the one after it)
    // cannot both be written: the muxer needs increasing times.
    if (!offset.isValid() || offset.value <= e.shared.lastPacketPts[track]
        || e.shared.queuedPackets[track] >= kMaxQueuedAudioBlocks) {
        ++e.shared.statistics.passthroughPacketsDropped;
        return Append::dropped;
    }
    const MediaTime duration = packet.duration.isValid() ? packet.duration.converted(rate) : MediaTime();
    e.shared.lastPacketPts[track] = offset.value;
    ++e.shared.queuedPackets[track];
    ++e.shared.statistics.passthroughPacketsAccepted;
    e.shared.queue.push_back(QueueItem { PacketItem {
        passthroughTrack, packet.data, offset.value, duration.isValid() ? std::max<int64_t>(0, duration.value) : 0 } });
    e.wake.notify_all();
    return Append::accepted;
}

std::expected<void, MediaError> MovieWriter::finish()
{
    Engine& e = *engine_;
    {
        std::lock_guard lock(e.mutex);
        e.shared.finishing = true;
        e.wake.notify_all();
        e.room.notify_all();
    }
    if (e.thread.joinable())
        e.thread.join();
    e.closeAll();
    std::lock_guard lock(e.mutex);
    if (e.shared.status == Status::failed && e.shared.failure)
        return std::unexpected(*e.shared.failure);
    return {};
}

void MovieWriter::cancel()
{
    Engine& e = *engine_;
    {
        std::lock_guard lock(e.mutex);
        if (!e.thread.joinable())
            return;
        e.shared.cancelling = true;
        e.shared.queue.clear();
        e.shared.queuedVideo = 0;
        std::fill(e.shared.queuedAudio.begin(), e.shared.queuedAudio.end(), 0);
        std::fill(e.shared.queuedPackets.begin(), e.shared.queuedPackets.end(), 0);
        e.wake.notify_all();
        e.room.notify_all();
    }
    e.thread.join();
    e.closeAll();
}

bool MovieWriter::hasRoomForVideo() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->shared.queuedVideo < engine_->videoQueueLimit();
}

bool MovieWriter::hasRoomForAudio(int audioTrack) const
{
    std::lock_guard lock(engine_->mutex);
    if (audioTrack < 0 || size_t(audioTrack) >= engine_->shared.queuedAudio.size())
        return false;
    return engine_->shared.queuedAudio[size_t(audioTrack)] < kMaxQueuedAudioBlocks;
}

int MovieWriter::picturesWaiting() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->shared.queuedVideo;
}

MovieWriter::Status MovieWriter::status() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->shared.status;
}

std::optional<MediaError> MovieWriter::failure() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->shared.failure;
}

MovieWriter::Statistics MovieWriter::statistics() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->shared.statistics;
}

MovieWriter::Kept MovieWriter::kept() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->kept;
}

std::optional<MediaTime> MovieWriter::firstVideoTime() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->shared.firstVideo;
}

std::optional<MediaTime> MovieWriter::lastVideoTime() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->shared.lastVideo;
}

QSize MovieWriter::videoSize() const
{
    return engine_->size;
}

const QString& MovieWriter::path() const
{
    return engine_->settings.path;
}

int MovieWriter::audioTrackCount() const
{
    return int(engine_->audio.size());
}

} // namespace platform::media
