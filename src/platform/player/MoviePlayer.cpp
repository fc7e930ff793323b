#include "platform/player/MoviePlayer.h"

#include "platform/log/Log.h"
#include "platform/media/WholeFragments.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace platform::player
{

namespace
{

// Decoded frames kept from the one on show on: enough for the drawing to run ahead and ride
// out a slow frame, fewer for large pictures so that a 4K movie does not hold much memory
// (framesAhead).
constexpr size_t kFramesAhead = 4;
constexpr size_t kMostFramesAhead = 8;
constexpr qsizetype kFramesAheadBytes = 48 << 20;
// Frames drawn ahead of the clock while playing: a drawing that takes longer than a frame
// (a busy machine, a heavy moment of the look) is ridden out by the ones drawn before it.
// Fewer of large drawings (a staged render's canvas), so that they do not hold much memory.
constexpr size_t kDrawnAhead = 4;
constexpr size_t kFewestDrawnAhead = 2;
constexpr qsizetype kDrawnAheadBytes = 24 << 20;
// A frame counts as due this much before its presentation time (seconds), so that a seek
// to a frame's exact time shows that frame despite rounding.
constexpr double kDueSlack = 1e-6;
// Seek times are whole steps of 1/600 s, the editor's time scale.
constexpr double kSeekScale = 600;
// The render thread looks at the clock at least this often while playing (seconds).
constexpr double kLongestWait = 0.004;
// A frame shown later than this after it was due counts as late (seconds): one frame at
// 60 frames a second.
constexpr double kLateSeconds = 1.0 / 60;
// The formats Kivo writes and reads; nothing else is opened, so a file cannot make the
// demuxer fetch a URL or read another file.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";

double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct Decoded {
    FramePtr frame;
    double seconds = 0;
};

// A picture for swscale to write into. Its vector code writes whole blocks of pixels, so
// a row whose width is no multiple of the block spills past its end, and the last row
// past the picture's memory (a window 1002 pixels wide did). Each row is given room to
// the next 64 bytes and the picture a spare row.
QImage convertiblePicture(QSize size)
{
    if (size.isEmpty() || size.width() > (1 << 16) || size.height() > (1 << 16))
        return {};
    const qsizetype stride = (qsizetype(size.width()) * 4 + 63) & ~qsizetype(63);
    auto* data = static_cast<uchar*>(av_malloc(size_t(stride) * size_t(size.height() + 1)));
    if (!data)
        return {};
    return QImage(data, size.width(), size.height(), stride, QImage::Format_ARGB32_Premultiplied,
        [](void* memory) { av_free(memory); }, data);
}

// Converts decoded pictures to premultiplied BGRA at a size, on a few threads (slices), with
// the colours of the movie's own colour space, as the movie reader does.
class Converter
{
public:
    ~Converter() { sws_freeContext(context_); }
    SwsContext* get(const AVFrame* f, QSize size)
    {
        if (context_ && f->width == width_ && f->height == height_ && f->format == format_ && size == size_)
            return context_;
        sws_freeContext(context_);
        context_ = sws_alloc_context();
        if (!context_)
            return nullptr;
        // A few slices keep a 1080p conversion within a few milliseconds without taking the
        // cores the decoder needs.
        const int threads = std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4);
        av_opt_set_int(context_, "srcw", f->width, 0);
        av_opt_set_int(context_, "srch", f->height, 0);
        av_opt_set_int(context_, "src_format", f->format, 0);
        av_opt_set_int(context_, "dstw", size.width(), 0);
        av_opt_set_int(context_, "dsth", size.height(), 0);
        av_opt_set_int(context_, "dst_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(context_, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(context_, "threads", threads, 0);
        if (sws_init_context(context_, nullptr, nullptr) < 0) {
            sws_freeContext(context_);
            context_ = nullptr;
            return nullptr;
        }
        int space = SWS_CS_DEFAULT;
        switch (f->colorspace) {
        case AVCOL_SPC_BT709:
            space = SWS_CS_ITU709;
            break;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
            space = SWS_CS_ITU601;
            break;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            space = SWS_CS_BT2020;
            break;
        default:
            space = f->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        }
        sws_setColorspaceDetails(context_, sws_getCoefficients(space), f->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
            sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        width_ = f->width;
        height_ = f->height;
        format_ = f->format;
        size_ = size;
        return context_;
    }

private:
    SwsContext* context_ = nullptr;
    int width_ = 0, height_ = 0, format_ = -1;
    QSize size_;
};

void nameThisThread(const QString& name)
{
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), name.left(15).toUtf8().constData());
}

} // namespace

struct MoviePlayer::State {
    MoviePlayer* owner = nullptr;
    QString threadName;
    FrameStream* frames = nullptr;

    std::mutex mutex;
    std::condition_variable wake;

    // Owned by the decode thread while it runs.
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    AVRational timeBase { 1, 1 };
    double startSeconds = 0;

    // Under `mutex`.
    QString path;
    double duration = 0;
    QSize size;
    bool stopping = false;
    // The clock: anchorTime + (now - anchorWall) x rate, up to the next boundary and the end.
    double anchorTime = 0;
    double anchorWall = 0;
    double rate = 0;
    std::vector<double> boundaries; // sorted
    double nextBoundary = std::numeric_limits<double>::infinity();
    bool holdNoticed = false;
    bool endNoticed = false;
    Composition composition;
    bool redraw = false;
    // Counts changes that make a frame drawn ahead stale: seeks, rates, drawings.
    quint64 epoch = 0;
    // Seeks: the newest wins.
    quint64 seekGeneration = 0;
    double seekTarget = 0;
    std::deque<Decoded> queue;
    // Decoded frames kept while playing, the one on show included; paused, a seek decodes no
    // more than kFramesAhead, so that the next seek finds the cores free.
    size_t framesAhead = kFramesAhead;
    // Frames drawn and not yet published, in presentation order, all of the current epoch.
    struct Drawn {
        double seconds = 0;
        quint64 epoch = 0;
        QImage image;
    };
    std::deque<Drawn> drawn;
    // How many frames are drawn ahead, by the size of the drawings.
    size_t drawnAhead = kDrawnAhead;
    bool decoderAtEnd = false;
    double shown = std::numeric_limits<double>::quiet_NaN();
    Statistics statistics;

    std::thread decoder;
    std::thread renderer;
    std::thread shower;

    double clockLocked(double now) const
    {
        double t = anchorTime;
        if (rate > 0)
            t = anchorTime + (now - anchorWall) * rate;
        return std::clamp(std::min(t, nextBoundary), 0.0, duration);
    }
    bool heldLocked(double now) const
    {
        return rate > 0 && std::isfinite(nextBoundary) && anchorTime + (now - anchorWall) * rate >= nextBoundary;
    }
    bool endedLocked(double now) const { return rate > 0 && clockLocked(now) >= duration && !heldLocked(now); }
    // When, on the wall clock, the running clock reached `t`.
    double wallAt(double t) const { return rate > 0 ? anchorWall + (t - anchorTime) / rate : wallSeconds(); }
    void anchorLocked(double time, double wall)
    {
        anchorTime = time;
        anchorWall = wall;
        nextBoundary = std::numeric_limits<double>::infinity();
        for (double b : boundaries) {
            // A boundary just left behind by a continue is not met again.
            if (b > time + 1e-9) {
                nextBoundary = b;
                break;
            }
        }
        holdNoticed = false;
        endNoticed = false;
    }

    void close();
    void decodeLoop();
    // Draws the frame due now when it is not drawn, and while playing the frames ahead of
    // the clock, into `drawn`.
    void drawLoop();
    static QImage drawFrame(
        Converter& converter, const AVFrame* f, double seconds, const Composition& draw, bool still);
    // Publishes each frame drawn when its time comes, on a thread of its own, so that a slow
    // drawing never holds up a frame already drawn.
    void showLoop();
    // A frame must be published now: the due one is not on show, or must be drawn again.
    bool dueLocked(double t) const
    {
        return !queue.empty() && queue.front().seconds <= t + kDueSlack && (queue.front().seconds != shown || redraw);
    }
    bool drawnLocked(double seconds) const
    {
        return std::any_of(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.seconds == seconds; });
    }
    // Decodes the next frame; none at the end or on a failure. While seeking to `target`,
    // a frame that no one can see is not decoded (see decodeOne).
    FramePtr decodeOne(std::optional<double> target);
    // While seeking: the latest presentation time met at or before the target (seconds).
    double seenBeforeTarget = -1;
};

void MoviePlayer::State::close()
{
    if (codec)
        avcodec_free_context(&codec);
    if (input)
        avformat_close_input(&input);
    stream = -1;
}

FramePtr MoviePlayer::State::decodeOne(std::optional<double> target)
{
    FramePtr frame(av_frame_alloc());
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        const int got = avcodec_receive_frame(codec, frame.get());
        if (got == 0) {
            av_packet_free(&packet);
            return frame;
        }
        if (got != AVERROR(EAGAIN)) {
            av_packet_free(&packet);
            return nullptr;
        }
        const int read = av_read_frame(input, packet);
        if (read < 0) {
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            // Seeking, a frame that is not a reference and lies before another frame already
            // met at or before the target is never the frame shown there: the decoder may
            // pass over it. This keeps an exact seek exact, and halves its decoding on movies
            // with B-frames.
            const double seconds = packet->pts != AV_NOPTS_VALUE ? packet->pts * av_q2d(timeBase) - startSeconds : -1;
            codec->skip_frame = target && packet->pts != AV_NOPTS_VALUE && seconds < seenBeforeTarget
                ? AVDISCARD_NONREF
                : AVDISCARD_DEFAULT;
            if (target && packet->pts != AV_NOPTS_VALUE && seconds <= *target + kDueSlack)
                seenBeforeTarget = std::max(seenBeforeTarget, seconds);
            avcodec_send_packet(codec, packet);
        }
        av_packet_unref(packet);
    }
}

void MoviePlayer::State::decodeLoop()
{
    nameThisThread(threadName + QStringLiteral(".decode"));
    quint64 generation = 0;
    bool seeking = true;
    double target = 0;
    std::optional<Decoded> kept;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] {
                return stopping || seekGeneration != generation
                    || (!decoderAtEnd && queue.size() < (rate > 0 ? framesAhead : kFramesAhead));
            });
            if (stopping)
                return;
            if (seekGeneration != generation) {
                generation = seekGeneration;
                target = seekTarget;
                queue.clear();
                decoderAtEnd = false;
                seeking = true;
                seenBeforeTarget = -1;
                kept.reset();
                lock.unlock();
                avcodec_flush_buffers(codec);
                const int64_t ts = int64_t(std::floor((target + startSeconds) / av_q2d(timeBase)));
                if (av_seek_frame(input, stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
                    av_seek_frame(input, stream, 0, AVSEEK_FLAG_BACKWARD);
            }
        }
        FramePtr frame = decodeOne(seeking ? std::optional<double>(target) : std::nullopt);
        std::unique_lock lock(mutex);
        if (seekGeneration != generation)
            continue; // overtaken: the next round seeks again
        if (!frame) {
            if (seeking && kept)
                queue.push_back(std::move(*kept));
            kept.reset();
            seeking = false;
            decoderAtEnd = true;
            wake.notify_all();
            continue;
        }
        const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        const double seconds = pts == AV_NOPTS_VALUE ? 0 : pts * av_q2d(timeBase) - startSeconds;
        if (seeking) {
            // Exact: the frame shown at the target is the last one at or before it.
            if (seconds <= target + kDueSlack) {
                kept = Decoded { std::move(frame), seconds };
                continue;
            }
            if (kept)
                queue.push_back(std::move(*kept));
            kept.reset();
            seeking = false;
        } else if (rate > 0 && !queue.empty()) {
            // Behind a running clock: a frame already overtaken by the one after it is
            // never shown, so it is not kept.
            const double now = clockLocked(wallSeconds());
            while (queue.size() >= 1 && queue.back().seconds <= now && seconds <= now + kDueSlack) {
                queue.pop_back();
                statistics.dropped += 1;
            }
        }
        queue.push_back(Decoded { std::move(frame), seconds });
        wake.notify_all();
    }
}

void MoviePlayer::State::drawLoop()
{
    nameThisThread(threadName + QStringLiteral(".render"));
    Converter converter;
    std::unique_lock lock(mutex);
    while (!stopping) {
        const double now = wallSeconds();
        const double t = clockLocked(now);
        const bool running = rate > 0 && !heldLocked(now);
        std::erase_if(drawn, [&](const Drawn& d) { return d.epoch != epoch; });
        // The frame due now comes first; playing, the frames after the last one drawn follow.
        const Decoded* pick = nullptr;
        bool still = false;
        // The frame due is the latest at or before the clock, even before the showing thread
        // has let go of the ones it overtakes.
        const Decoded* due = nullptr;
        for (const Decoded& d : queue) {
            if (d.seconds > t + kDueSlack)
                break;
            due = &d;
        }
        if (due && (due->seconds != shown || redraw) && !drawnLocked(due->seconds)) {
            pick = due;
            still = !running;
        } else if (running && drawn.size() < drawnAhead) {
            const double after = std::max(drawn.empty() ? t : drawn.back().seconds, t) + kDueSlack;
            const auto next
                = std::find_if(queue.begin(), queue.end(), [&](const Decoded& d) { return d.seconds > after; });
            if (next != queue.end())
                pick = &*next;
        }
        if (!pick) {
            if (running)
                wake.wait_for(lock, std::chrono::duration<double>(kLongestWait));
            else
                wake.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        const double seconds = pick->seconds;
        FramePtr frame(av_frame_clone(pick->frame.get()));
        const Composition draw = composition;
        const quint64 drawnIn = epoch;
        lock.unlock();
        QImage image = drawFrame(converter, frame.get(), seconds, draw, still);
        frame.reset();
        lock.lock();
        // Something that changes the drawing came between: the frame is drawn again.
        if (drawnIn != epoch)
            continue;
        const auto at = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.seconds > seconds; });
        if (!image.isNull())
            drawnAhead = std::clamp(
                size_t(kDrawnAheadBytes / std::max<qsizetype>(image.sizeInBytes(), 1)), kFewestDrawnAhead, kDrawnAhead);
        drawn.insert(at, Drawn { seconds, drawnIn, std::move(image) });
        wake.notify_all();
    }
}

QImage MoviePlayer::State::drawFrame(
    Converter& converter, const AVFrame* f, double seconds, const Composition& draw, bool still)
{
    const QSize size(f->width, f->height);
    SwsContext* scaler = converter.get(f, size);
    QImage picture = convertiblePicture(size);
    if (!scaler || picture.isNull())
        return {};
    uint8_t* planes[4] = { picture.bits(), nullptr, nullptr, nullptr };
    int strides[4] = { int(picture.bytesPerLine()), 0, 0, 0 };
    sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides);
    return draw ? draw(picture, seconds, still) : picture;
}

void MoviePlayer::State::showLoop()
{
    nameThisThread(threadName + QStringLiteral(".show"));
    std::unique_lock lock(mutex);
    while (!stopping) {
        const double now = wallSeconds();
        const double t = clockLocked(now);
        if (heldLocked(now) && !holdNoticed) {
            holdNoticed = true;
            const double at = nextBoundary;
            QMetaObject::invokeMethod(
                owner, [o = owner, at] { emit o->boundaryReached(at); }, Qt::QueuedConnection);
        }
        if (endedLocked(now) && !endNoticed) {
            endNoticed = true;
            // Stops where it ended.
            anchorLocked(duration, now);
            rate = 0;
            epoch += 1;
            QMetaObject::invokeMethod(
                owner, [o = owner] { emit o->ended(); }, Qt::QueuedConnection);
        }
        // The due frame: the latest decoded one at or before the clock.
        while (queue.size() >= 2 && queue[1].seconds <= t + kDueSlack) {
            if (rate > 0 && queue.front().seconds != shown)
                statistics.dropped += 1;
            queue.pop_front();
            wake.notify_all();
        }
        const double oldest = queue.empty() ? std::numeric_limits<double>::infinity() : queue.front().seconds;
        std::erase_if(drawn, [&](const Drawn& d) { return d.epoch != epoch || d.seconds < oldest; });
        const bool running = rate > 0 && !heldLocked(now);
        if (dueLocked(t)) {
            const double seconds = queue.front().seconds;
            const auto ready
                = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.seconds == seconds; });
            if (ready == drawn.end()) {
                // Not drawn yet: the drawing thread has it first in line and says when it is.
                wake.notify_all();
                wake.wait_for(lock, std::chrono::duration<double>(kLongestWait));
                continue;
            }
            // When the frame was due: never before the clock's anchor (a seek or a jump).
            const double dueWall = running ? std::max(wallAt(seconds), anchorWall) : 0;
            QImage out = std::move(ready->image);
            drawn.erase(ready);
            redraw = false;
            if (!out.isNull()) {
                frames->publish(std::move(out), seconds);
                QMetaObject::invokeMethod(
                    owner, [o = owner, seconds] { emit o->frameShown(seconds); }, Qt::QueuedConnection);
            }
            shown = seconds;
            statistics.shown += 1;
            if (dueWall > 0 && wallSeconds() - dueWall > kLateSeconds)
                statistics.late += 1;
            wake.notify_all();
            continue;
        }
        if (running) {
            // Wakes when the next frame drawn ahead is due.
            double wait = kLongestWait;
            if (!drawn.empty())
                wait = std::clamp((drawn.front().seconds - t) / rate, 0.0, kLongestWait);
            wake.wait_for(lock, std::chrono::duration<double>(std::max(wait, 0.0005)));
        } else {
            wake.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
}

MoviePlayer::MoviePlayer(QString threadName, QObject* parent)
    : QObject(parent)
    , state_(std::make_unique<State>())
    , frames_(new FrameStream(this))
{
    state_->owner = this;
    state_->threadName = std::move(threadName);
    state_->frames = frames_;
    // The threads decode and draw with Qt's own machinery (its painter, its thread pool):
    // they end with the application's event loop, before Qt is torn down, even when the
    // player's owner is dropped too late to end them or never dropped at all.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { (void)setMovie(QString()); });
}

MoviePlayer::~MoviePlayer()
{
    (void)setMovie(QString());
}

std::expected<void, QString> MoviePlayer::setMovie(const QString& path)
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.wake.notify_all();
    if (s.decoder.joinable())
        s.decoder.join();
    if (s.renderer.joinable())
        s.renderer.join();
    if (s.shower.joinable())
        s.shower.join();
    s.close();
    {
        std::lock_guard lock(s.mutex);
        s.stopping = false;
        s.path.clear();
        s.duration = 0;
        s.size = QSize();
        s.queue.clear();
        s.drawn.clear();
        s.rate = 0;
        s.anchorLocked(0, wallSeconds());
        s.shown = std::numeric_limits<double>::quiet_NaN();
        s.decoderAtEnd = false;
        s.statistics = {};
    }
    frames_->publish(QImage(), std::numeric_limits<double>::quiet_NaN());
    if (path.isEmpty())
        return {};

    const QString failed = QStringLiteral("Kivo could not open the movie %1 to play it.").arg(path);
    // A movie whose end was cut short plays to its last whole fragment.
    const platform::media::MovieInput movie = platform::media::movieInput(path);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", movie.protocols.constData(), 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    int rc = avformat_open_input(&s.input, movie.url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return std::unexpected(failed);
    if (avformat_find_stream_info(s.input, nullptr) < 0) {
        s.close();
        return std::unexpected(failed);
    }
    s.stream = av_find_best_stream(s.input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.stream < 0) {
        s.close();
        return std::unexpected(failed);
    }
    AVStream* st = s.input->streams[s.stream];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    s.codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (!s.codec || avcodec_parameters_to_context(s.codec, st->codecpar) < 0) {
        s.close();
        return std::unexpected(failed);
    }
    s.codec->pkt_timebase = st->time_base;
    s.codec->thread_count = 0;
    if (avcodec_open2(s.codec, decoder, nullptr) < 0) {
        s.close();
        return std::unexpected(failed);
    }
    for (unsigned i = 0; i < s.input->nb_streams; ++i) {
        if (int(i) != s.stream)
            s.input->streams[i]->discard = AVDISCARD_ALL;
    }
    s.timeBase = st->time_base;
    s.startSeconds = st->start_time != AV_NOPTS_VALUE ? st->start_time * av_q2d(st->time_base) : 0;
    double duration = st->duration != AV_NOPTS_VALUE && st->duration > 0 ? st->duration * av_q2d(st->time_base) : 0;
    if (!(duration > 0) && s.input->duration > 0)
        duration = double(s.input->duration) / AV_TIME_BASE;
    {
        std::lock_guard lock(s.mutex);
        s.path = path;
        s.duration = std::max(duration, 0.0);
        s.size = QSize(st->codecpar->width, st->codecpar->height);
        const qsizetype frameBytes = std::max<qsizetype>(qsizetype(s.size.width()) * s.size.height() * 3 / 2, 1);
        s.framesAhead = std::clamp(size_t(kFramesAheadBytes / frameBytes), kFramesAhead, kMostFramesAhead);
        s.seekGeneration += 1;
        s.seekTarget = 0;
    }
    s.decoder = std::thread([&s] { s.decodeLoop(); });
    s.renderer = std::thread([&s] { s.drawLoop(); });
    s.shower = std::thread([&s] { s.showLoop(); });
    return {};
}

bool MoviePlayer::hasMovie() const
{
    std::lock_guard lock(state_->mutex);
    return !state_->path.isEmpty();
}

QString MoviePlayer::moviePath() const
{
    std::lock_guard lock(state_->mutex);
    return state_->path;
}

double MoviePlayer::duration() const
{
    std::lock_guard lock(state_->mutex);
    return state_->duration;
}

QSize MoviePlayer::naturalSize() const
{
    std::lock_guard lock(state_->mutex);
    return state_->size;
}

void MoviePlayer::setComposition(Composition composition)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->composition = std::move(composition);
        state_->redraw = true;
        state_->epoch += 1;
    }
    state_->wake.notify_all();
}

void MoviePlayer::setRate(double rate)
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        const double r = std::isfinite(rate) && rate > 0 ? rate : 0;
        const double now = wallSeconds();
        const double t = s.clockLocked(now);
        // Held at a boundary: continue from the moment it was reached.
        const double wall = s.heldLocked(now) ? s.wallAt(s.nextBoundary) : now;
        const bool wasStill = s.rate <= 0;
        s.rate = r;
        s.anchorLocked(t, wall);
        s.epoch += 1;
        if (wasStill != (r <= 0))
            s.redraw = true;
    }
    s.wake.notify_all();
}

double MoviePlayer::rate() const
{
    std::lock_guard lock(state_->mutex);
    return state_->rate;
}

void MoviePlayer::seek(double seconds, SeekKind kind)
{
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        double t = std::isfinite(seconds) ? seconds : 0;
        t = std::round(std::clamp(t, 0.0, s.duration) * kSeekScale) / kSeekScale;
        t = std::min(t, s.duration);
        const double now = wallSeconds();
        const double wall = kind == SeekKind::continuing && s.heldLocked(now) ? s.wallAt(s.nextBoundary) : now;
        s.anchorLocked(t, wall);
        s.epoch += 1;
        // The frame on show stays when it is the one due at the new time.
        const bool keep = !s.queue.empty() && s.queue.front().seconds <= t + kDueSlack && s.queue.size() >= 2
            && s.queue[1].seconds > t + kDueSlack;
        if (!keep) {
            s.seekGeneration += 1;
            s.seekTarget = t;
            s.queue.clear();
        }
    }
    s.wake.notify_all();
}

double MoviePlayer::currentTime() const
{
    std::lock_guard lock(state_->mutex);
    return state_->clockLocked(wallSeconds());
}

bool MoviePlayer::isHeld() const
{
    std::lock_guard lock(state_->mutex);
    return state_->heldLocked(wallSeconds());
}

void MoviePlayer::setBoundaryTimes(std::vector<double> seconds)
{
    State& s = *state_;
    std::erase_if(seconds, [](double b) { return !std::isfinite(b); });
    std::sort(seconds.begin(), seconds.end());
    {
        std::lock_guard lock(s.mutex);
        const double now = wallSeconds();
        const double t = s.clockLocked(now);
        const bool held = s.heldLocked(now);
        s.boundaries = std::move(seconds);
        if (!held)
            s.anchorLocked(t, now);
    }
    s.wake.notify_all();
}

FrameStream* MoviePlayer::frames() const
{
    return frames_;
}

double MoviePlayer::shownTime() const
{
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

} // namespace platform::player

namespace platform::player
{

MoviePlayer::Statistics MoviePlayer::statistics() const
{
    std::lock_guard lock(state_->mutex);
    return state_->statistics;
}

void MoviePlayer::resetStatistics()
{
    std::lock_guard lock(state_->mutex);
    state_->statistics = {};
}

} // namespace platform::player
