#include "platform/player/MoviePlayer.h"

#include "platform/log/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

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

// Decoded frames kept ahead of the clock: enough to ride out a slow frame, few enough
// that a 4K movie does not hold much memory.
constexpr size_t kFramesAhead = 4;
// A frame counts as due this much before its presentation time (seconds), so that a seek
// to a frame's exact time shows that frame despite rounding.
constexpr double kDueSlack = 1e-6;
// Seek times are whole steps of 1/600 s, the editor's time scale.
constexpr double kSeekScale = 600;
// The render thread looks at the clock at least this often while playing (seconds).
constexpr double kLongestWait = 0.004;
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
    // Seeks: the newest wins.
    quint64 seekGeneration = 0;
    double seekTarget = 0;
    std::deque<Decoded> queue;
    bool decoderAtEnd = false;
    double shown = std::numeric_limits<double>::quiet_NaN();

    std::thread decoder;
    std::thread renderer;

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
    void renderLoop();
    // Decodes the next frame; none at the end or on a failure.
    FramePtr decodeOne();
};

void MoviePlayer::State::close()
{
    if (codec)
        avcodec_free_context(&codec);
    if (input)
        avformat_close_input(&input);
    stream = -1;
}

FramePtr MoviePlayer::State::decodeOne()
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
        if (packet->stream_index == stream)
            avcodec_send_packet(codec, packet);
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
                return stopping || seekGeneration != generation || (!decoderAtEnd && queue.size() < kFramesAhead);
            });
            if (stopping)
                return;
            if (seekGeneration != generation) {
                generation = seekGeneration;
                target = seekTarget;
                queue.clear();
                decoderAtEnd = false;
                seeking = true;
                kept.reset();
                lock.unlock();
                avcodec_flush_buffers(codec);
                const int64_t ts = int64_t(std::floor((target + startSeconds) / av_q2d(timeBase)));
                if (av_seek_frame(input, stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
                    av_seek_frame(input, stream, 0, AVSEEK_FLAG_BACKWARD);
            }
        }
        FramePtr frame = decodeOne();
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
            while (queue.size() >= 1 && queue.back().seconds <= now && seconds <= now + kDueSlack)
                queue.pop_back();
        }
        queue.push_back(Decoded { std::move(frame), seconds });
        wake.notify_all();
    }
}

void MoviePlayer::State::renderLoop()
{
    nameThisThread(threadName + QStringLiteral(".render"));
    SwsContext* scaler = nullptr;
    for (;;) {
        std::unique_lock lock(mutex);
        if (stopping)
            break;
        const double now = wallSeconds();
        const double t = clockLocked(now);
        if (heldLocked(now) && !holdNoticed) {
            holdNoticed = true;
            const double at = nextBoundary;
            QMetaObject::invokeMethod(owner, [o = owner, at] { emit o->boundaryReached(at); }, Qt::QueuedConnection);
        }
        if (endedLocked(now) && !endNoticed) {
            endNoticed = true;
            // Stops where it ended.
            anchorLocked(duration, now);
            rate = 0;
            QMetaObject::invokeMethod(owner, [o = owner] { emit o->ended(); }, Qt::QueuedConnection);
        }
        // The due frame: the latest decoded one at or before the clock.
        while (queue.size() >= 2 && queue[1].seconds <= t + kDueSlack) {
            queue.pop_front();
            wake.notify_all();
        }
        std::optional<Decoded> due;
        if (!queue.empty() && queue.front().seconds <= t + kDueSlack
            && (queue.front().seconds != shown || redraw)) {
            Decoded& front = queue.front();
            due = Decoded { FramePtr(av_frame_clone(front.frame.get())), front.seconds };
        }
        if (due) {
            redraw = false;
            const Composition draw = composition;
            const bool still = rate <= 0 || heldLocked(now);
            lock.unlock();
            const AVFrame* f = due->frame.get();
            scaler = sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            QImage picture(f->width, f->height, QImage::Format_ARGB32_Premultiplied);
            if (scaler && !picture.isNull()) {
                uint8_t* planes[4] = { picture.bits(), nullptr, nullptr, nullptr };
                int strides[4] = { int(picture.bytesPerLine()), 0, 0, 0 };
                sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, strides);
                QImage out = draw ? draw(picture, due->seconds, still) : picture;
                frames->publish(std::move(out), due->seconds);
                const double seconds = due->seconds;
                QMetaObject::invokeMethod(
                    owner, [o = owner, seconds] { emit o->frameShown(seconds); }, Qt::QueuedConnection);
            }
            lock.lock();
            shown = due->seconds;
            continue;
        }
        if (rate > 0 && !heldLocked(now)) {
            double wait = kLongestWait;
            if (queue.size() >= 2)
                wait = std::clamp((queue[1].seconds - t) / rate, 0.0, kLongestWait);
            wake.wait_for(lock, std::chrono::duration<double>(std::max(wait, 0.0005)));
        } else {
            wake.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    sws_freeContext(scaler);
}

MoviePlayer::MoviePlayer(QString threadName, QObject* parent)
    : QObject(parent)
    , state_(std::make_unique<State>())
    , frames_(new FrameStream(this))
{
    state_->owner = this;
    state_->threadName = std::move(threadName);
    state_->frames = frames_;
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
    s.close();
    {
        std::lock_guard lock(s.mutex);
        s.stopping = false;
        s.path.clear();
        s.duration = 0;
        s.size = QSize();
        s.queue.clear();
        s.rate = 0;
        s.anchorLocked(0, wallSeconds());
        s.shown = std::numeric_limits<double>::quiet_NaN();
        s.decoderAtEnd = false;
    }
    frames_->publish(QImage(), std::numeric_limits<double>::quiet_NaN());
    if (path.isEmpty())
        return {};

    const QString failed = QStringLiteral("Kivo could not open the movie %1 to play it.").arg(path);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    const QByteArray url = QByteArrayLiteral("file:") + path.toUtf8();
    int rc = avformat_open_input(&s.input, url.constData(), nullptr, &options);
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
        s.seekGeneration += 1;
        s.seekTarget = 0;
    }
    s.decoder = std::thread([&s] { s.decodeLoop(); });
    s.renderer = std::thread([&s] { s.renderLoop(); });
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
