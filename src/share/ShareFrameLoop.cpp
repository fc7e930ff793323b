#include "share/ShareFrameLoop.h"

#include "platform/media/MovieReader.h"
#include "render/OfflineRender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::MovieReader;

namespace ShareRender
{

namespace
{

// Progress reports at most this often.
constexpr std::chrono::microseconds kReportInterval { 1'000'000 / 30 };
// Reader ranges are kept in this timescale.
constexpr int32_t kRangeTimescale = 600;
// A range "to the end of the movie": far past any recording.
constexpr double kOpenEndSeconds = 1e7;

int endSlot(const ClipTimeline& timeline, double fps)
{
    const double outEnd = timeline.pieces().empty() ? 0 : timeline.pieces().back().outEnd;
    if (!(std::isfinite(outEnd) && outEnd > 0 && std::isfinite(fps) && fps > 0))
        return 0;
    return int(std::min(std::round(fps * outEnd), 2e9));
}

void checkStop(const StopFlag& stop)
{
    if (stop.isStopped())
        throw Failure::stopped();
}

// Frames drawn on several threads, each with its own draw and the sink's readying, and
// taken back in order by a thread of their own, which hands them to the sink while the
// next frames are read and drawn. At most one frame a thread is in flight (each holds a
// decoded picture, then a converted one; the writer queues its own), so the pictures held
// stay a few whatever the length of the export.
class DrawPool
{
public:
    struct Frame {
        std::optional<QImage> screen;
        platform::media::DecodedPicture decoded; // in place of the screen image, for a decoded draw
        double raw = 0;
        std::optional<QImage> camera;
        double at = 0;
    };
    struct Done {
        FrameSink::Ready ready;
        double at = 0;
        std::exception_ptr failure;
        bool repeat = false; // the frame before it again, not drawn
    };

    DrawPool(const MakeDraw& makeDraw, const MakeDecodedDraw& makeDecodedDraw, const FrameSink& sink, int threads)
        : limit(threads)
    {
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this, &makeDraw, &makeDecodedDraw, &sink] { work(makeDraw, makeDecodedDraw, sink); });
    }

    ~DrawPool()
    {
        {
            std::lock_guard lock(mutex);
            closing = true;
            changed.notify_all();
        }
        for (auto& worker : workers)
            worker.join();
    }

    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;

    // Waits while the pool is full; throws what ended the taking.
    void submit(Frame frame)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return next - taken + (handing ? 1 : 0) < limit || failure; });
        if (failure)
            std::rethrow_exception(failure);
        jobs.push_back({ next++, std::move(frame) });
        changed.notify_all();
    }

    // The frame submitted last, again at `at`: it takes a place in the order without
    // a drawing thread, and shares the readied frame instead of holding one of its own.
    void repeat(double at)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return next - taken + (handing ? 1 : 0) < limit || failure; });
        if (failure)
            std::rethrow_exception(failure);
        Done d;
        d.at = at;
        d.repeat = true;
        done.emplace(next++, std::move(d));
        changed.notify_all();
    }

    // Waits until every frame submitted was taken and handed on; throws what ended the taking.
    void drain()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return (next == taken && !handing) || failure; });
        if (failure)
            std::rethrow_exception(failure);
    }

    // No more frames come: the taking ends once every frame submitted was taken.
    void close()
    {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }

    // Ends the taking (at once) and every wait for room with `error`, unless already ended so.
    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(mutex);
        if (!failure)
            failure = std::move(error);
        changed.notify_all();
    }

    // The oldest frame in flight, once drawn; none once closed and all taken, or failed.
    // The frame counts as being handed on until the next call.
    std::optional<Done> take()
    {
        std::unique_lock lock(mutex);
        handing = false;
        changed.notify_all();
        changed.wait(lock, [&] { return done.contains(taken) || (ended && next == taken) || failure; });
        if (failure || !done.contains(taken))
            return std::nullopt;
        handing = true;
        auto it = done.find(taken);
        Done d = std::move(it->second);
        done.erase(it);
        ++taken;
        changed.notify_all();
        lock.unlock();
        if (d.repeat)
            d.ready = last;
        else
            last = d.ready;
        return d;
    }

private:
    void work(const MakeDraw& makeDraw, const MakeDecodedDraw& makeDecodedDraw, const FrameSink& sink)
    {
        Draw draw;
        DecodedDraw decodedDraw;
        platform::media::PictureUnpacker unpacker;
        FrameSink::Prepare prepare;
        std::exception_ptr broken;
        try {
            if (makeDecodedDraw)
                decodedDraw = makeDecodedDraw();
            else
                draw = makeDraw();
            prepare = sink.makePrepare();
        } catch (...) {
            broken = std::current_exception();
        }
        for (;;) {
            std::pair<int64_t, Frame> job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return closing || !jobs.empty(); });
                if (closing)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            Done d;
            d.at = job.second.at;
            if (broken) {
                d.failure = broken;
            } else {
                try {
                    const Frame& f = job.second;
                    d.ready = prepare(decodedDraw ? decodedDraw(f.screen, f.decoded, unpacker, f.raw, f.camera)
                                                  : draw(f.screen, f.raw, f.camera));
                } catch (...) {
                    d.failure = std::current_exception();
                }
            }
            job.second = {};
            std::lock_guard lock(mutex);
            done.emplace(job.first, std::move(d));
            changed.notify_all();
        }
    }

    const int64_t limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<int64_t, Frame>> jobs;
    std::map<int64_t, Done> done;
    int64_t next = 0; // sequence of the next frame submitted
    int64_t taken = 0; // sequence of the next frame taken back
    bool handing = false; // the frame taken last is still being handed on
    bool ended = false;
    std::exception_ptr failure; // what ended the taking early
    bool closing = false;
    FrameSink::Ready last; // the frame taken last, for a repeat of it; taker's thread only
    std::vector<std::thread> workers;
};

} // namespace

std::pair<bool, int> pace(double outT, int nextSlot, double fps)
{
    if (!std::isfinite(outT))
        return { false, nextSlot };
    const double slot = std::floor(outT * fps + 0.000001);
    if (!std::isfinite(slot) || slot < nextSlot || slot > 2e9)
        return { false, nextSlot };
    return { true, int(slot) + 1 };
}

int expectedFrames(const EditPlan& plan, double rawDuration, double sourceFPS, double fps)
{
    if (!std::isfinite(rawDuration) || rawDuration <= 0 || !std::isfinite(sourceFPS) || sourceFPS <= 0 || !(fps > 0)
        || !std::isfinite(fps))
        return 0;
    const ClipTimeline timeline(plan, rawDuration);
    const int64_t lastIndex = int64_t(std::floor(rawDuration * sourceFPS)) - 1;
    int nextSlot = 0;
    bool accepted = false;
    const auto& pieces = timeline.pieces();
    for (size_t p = 0; p < pieces.size(); ++p) {
        const ClipTimeline::Piece& piece = pieces[p];
        const int64_t first = std::max<int64_t>(0, int64_t(std::ceil(sourceFPS * piece.rawStart)));
        const int64_t last = std::min<int64_t>(int64_t(std::ceil(sourceFPS * piece.rawEnd)) - 1, lastIndex);
        for (int64_t i = first; i <= last; ++i) {
            const double r = double(i) / sourceFPS;
            if (!(piece.rawStart <= r && r < piece.rawEnd))
                continue;
            const auto [take, next] = pace(timeline.output(r, int(p)), nextSlot, fps);
            if (take) {
                nextSlot = next;
                accepted = true;
            }
        }
    }
    if (!accepted)
        return 0;
    return std::max(nextSlot, endSlot(timeline, fps));
}

double readTotal(const std::vector<ClipTimeline::Pass>& passes)
{
    double total = 0;
    for (size_t i = 0; i < passes.size(); ++i) {
        const ClipTimeline::Pass& pass = passes[i];
        if (i == 0)
            total += std::max(pass.rawEnd, 0.0);
        else
            total += std::max(pass.rawEnd - std::max(pass.rawStart - 0.1, 0.0), 0.0);
    }
    return total;
}

std::unique_ptr<MovieReader> videoReader(
    const Source& source, std::optional<double> from, std::optional<double> to, MediaTime clockStart)
{
    auto opened = MovieReader::open(source.screen.url);
    if (!opened)
        throw Failure::unreadable(opened.error().message);
    std::unique_ptr<MovieReader> reader = std::move(*opened);
    if (from || to) {
        const MediaTime start = clockStart + MediaTime::fromSeconds(from.value_or(0), kRangeTimescale);
        const MediaTime end = to ? clockStart + MediaTime::fromSeconds(*to, kRangeTimescale)
                                 : start + MediaTime::fromSeconds(kOpenEndSeconds, kRangeTimescale);
        if (!start.isValid() || !end.isValid())
            throw Failure::unreadable(QStringLiteral("it could not be opened"));
        const MediaTimeRange range { start, std::max(end - start, MediaTime::zero()) };
        if (auto set = reader->setVideoRange(range); !set)
            throw Failure::unreadable(
                set.error().message.isEmpty() ? QStringLiteral("it could not be opened") : set.error().message);
    }
    return reader;
}

std::unique_ptr<MovieReader> cameraReader(const Source& source, double from)
{
    if (!source.camera)
        return nullptr;
    auto opened = MovieReader::open(source.camera->url);
    if (!opened || !(*opened)->hasVideo())
        return nullptr;
    if (from > 0) {
        const MediaTime start = MediaTime::fromSeconds(from, kRangeTimescale);
        if (!start.isValid()
            || !(*opened)->setVideoRange({ start, MediaTime::fromSeconds(kOpenEndSeconds, kRangeTimescale) }))
            return nullptr;
    }
    return std::move(*opened);
}

Result loop(const Job& job, const Source& source, FrameSink& sink, int expected, const StopFlag& stop,
    const ProgressHandler& progress)
{
    using Clock = std::chrono::steady_clock;
    const ClipTimeline timeline(job.plan, job.rawDuration);
    const std::vector<ClipTimeline::Pass> passes = timeline.passes();
    const double total = readTotal(passes);
    const double cameraOffset = job.camera ? job.camera->offset : 0;
    const double fps = job.fps;
    const auto rawAt = [&](double u) { return timeline.pieces().empty() ? 0.0 : timeline.raw(u); };

    std::optional<MediaTime> clockStart;
    int nextSlot = 0;
    std::atomic<int> written = 0;
    int shownTotal = expected;
    // The last screen picture taken, an image or still decoded.
    std::optional<QImage> held;
    platform::media::DecodedPicture heldDecoded;
    std::optional<QImage> heldCamera;
    double lastFrameTime = 0; // read once the taking has ended
    std::atomic<double> soundHandedOn = 0; // the sink's sound, as the taker last saw it
    double readSoFar = 0;
    std::optional<Clock::time_point> lastReport;

    std::thread taker;
    const auto report = [&](double fraction, bool finishing) {
        const int frames = written;
        shownTotal = std::max(shownTotal, frames);
        // The sink is the taker's while it runs.
        const double sound = taker.joinable() ? soundHandedOn.load() : sink.soundSeconds();
        if (progress)
            progress(Progress { fraction, frames, shownTotal, sound, finishing });
    };
    std::optional<DrawPool> pool;
    if (job.makeDraw || job.makeDecodedDraw) {
        // The source's size as probed; unknown (a test's source without it) counts as the canvas's.
        const QSize probed = source.screen.info.naturalSize;
        const QSize sourceSize = probed.isValid() ? probed : job.canvas.toSize();
        pool.emplace(
            job.makeDraw, job.makeDecodedDraw, sink, OfflineRender::drawingThreads(sourceSize, job.canvas.toSize()));
    }
    const bool decodedFrames = pool && job.makeDecodedDraw;
    // Hands the drawn frames to the sink in order, while the next are read and drawn; its
    // failure ends the loop's next wait on the pool.
    if (pool) {
        taker = std::thread([&] {
            try {
                while (std::optional<DrawPool::Done> done = pool->take()) {
                    if (done->failure)
                        std::rethrow_exception(done->failure);
                    sink.appendReady(done->ready, done->at, stop);
                    ++written;
                    lastFrameTime = done->at;
                    soundHandedOn = sink.soundSeconds();
                }
            } catch (...) {
                pool->fail(std::current_exception());
            }
        });
    }
    // Whichever way the loop ends, the taker ends first: at once on a failure, after the
    // last frame otherwise.
    struct EndTaking {
        std::optional<DrawPool>& pool;
        std::thread& taker;
        ~EndTaking()
        {
            if (!taker.joinable())
                return;
            if (std::uncaught_exceptions() > 0)
                pool->fail(std::make_exception_ptr(Failure::stopped()));
            pool->close();
            taker.join();
        }
    } endTaking { pool, taker };
    // What the frame submitted last was drawn from, to tell a frame that would draw the
    // same. It holds the pictures themselves so that their identities are not reused.
    struct Submitted {
        std::optional<QImage> screen;
        platform::media::DecodedPicture decoded;
        std::optional<QImage> camera;
        double raw = 0;
    };
    std::optional<Submitted> submitted;
    const auto samePictures = [](const Submitted& a, const std::optional<QImage>& screen,
                                  const platform::media::DecodedPicture& decoded, const std::optional<QImage>& camera) {
        const auto same = [](const std::optional<QImage>& x, const std::optional<QImage>& y) {
            return x.has_value() == y.has_value() && (!x || x->cacheKey() == y->cacheKey());
        };
        return same(a.screen, screen) && a.decoded.data() == decoded.data() && same(a.camera, camera);
    };
    const auto put = [&](const std::optional<QImage>& screen, const platform::media::DecodedPicture& decoded,
                         double raw, const std::optional<QImage>& camera, double at) {
        if (pool) {
            if (job.sameDrawing && submitted && samePictures(*submitted, screen, decoded, camera)
                && job.sameDrawing(submitted->raw, raw)) {
                pool->repeat(at);
                submitted->raw = raw;
                return;
            }
            pool->submit({ screen, decoded, raw, camera, at });
            if (job.sameDrawing)
                submitted = Submitted { screen, decoded, camera, raw };
            return;
        }
        const QImage frame = job.draw(screen, raw, camera);
        sink.append(frame, at, stop);
        ++written;
        lastFrameTime = at;
    };
    const auto appendAllDrawn = [&] {
        if (pool)
            pool->drain();
    };

    for (size_t p = 0; p < passes.size(); ++p) {
        const ClipTimeline::Pass& pass = passes[p];
        const std::optional<double> from
            = p == 0 ? std::nullopt : std::optional<double>(std::max(pass.rawStart - 0.1, 0.0));
        const double origin = from.value_or(0);
        const std::optional<double> to
            = pass.rawEnd >= job.rawDuration - 0.01 ? std::nullopt : std::optional<double>(pass.rawEnd + 0.1);
        std::unique_ptr<MovieReader> screen = videoReader(source, from, to, clockStart.value_or(MediaTime::zero()));
        screen->setHandsOnDecoded(decodedFrames);
        std::unique_ptr<MovieReader> camera;
        if (job.camera)
            camera = cameraReader(source, p == 0 ? 0 : std::max(origin + cameraOffset - 0.1, 0.0));
        checkStop(stop);

        std::optional<QImage> passCamera;
        std::optional<MovieReader::VideoFrame> pendingCamera;
        bool cameraDone = camera == nullptr;
        for (;;) {
            auto next = screen->nextVideoFrame();
            if (!next)
                throw Failure::unreadable(
                    next.error().message.isEmpty() ? QStringLiteral("it stopped part way") : next.error().message);
            if (!*next)
                break;
            MovieReader::VideoFrame& sample = **next;
            if (sample.image.isNull() && sample.decoded.isNull())
                continue;
            if (!clockStart)
                clockStart = sample.time;
            const double r = (sample.time - *clockStart).seconds();

            const Clock::time_point now = Clock::now();
            if (!lastReport || now - *lastReport >= kReportInterval) {
                lastReport = now;
                const double fraction
                    = total > 0 ? std::clamp((std::max(r - origin, 0.0) + readSoFar) / total, 0.0, 1.0) : 0;
                report(fraction, false);
            }

            std::optional<int> inPiece;
            for (int index : pass.pieces) {
                const ClipTimeline::Piece& piece = timeline.pieces()[size_t(index)];
                if (piece.rawStart <= r && r < piece.rawEnd) {
                    inPiece = index;
                    break;
                }
            }
            if (inPiece) {
                const double t = timeline.output(r, *inPiece);
                const auto [take, n] = pace(t, nextSlot, fps);
                if (take) {
                    const std::optional<QImage> image
                        = sample.image.isNull() ? std::nullopt : std::optional<QImage>(sample.image);
                    const platform::media::DecodedPicture decoded = sample.decoded;
                    const bool holding = held || !heldDecoded.isNull();
                    for (int s = nextSlot; s <= n - 2; ++s) {
                        checkStop(stop);
                        const double u = double(s) / fps;
                        if (holding)
                            put(held, heldDecoded, rawAt(u), heldCamera, u);
                        else
                            put(image, decoded, rawAt(u), heldCamera, u);
                    }
                    if (!cameraDone) {
                        const double target = r + cameraOffset;
                        for (;;) {
                            if (!pendingCamera) {
                                auto c = camera->nextVideoFrame();
                                if (!c || !*c) {
                                    cameraDone = true;
                                    break;
                                }
                                pendingCamera = std::move(**c);
                            }
                            if (!(pendingCamera->seconds <= target))
                                break;
                            if (!pendingCamera->image.isNull())
                                passCamera = pendingCamera->image;
                            pendingCamera.reset();
                        }
                    }
                    put(image, decoded, r, passCamera, t);
                    held = image;
                    heldDecoded = decoded;
                    heldCamera = passCamera;
                    nextSlot = n;
                }
            }
            checkStop(stop);
        }
        appendAllDrawn();
        camera.reset();
        readSoFar += std::max(pass.rawEnd - origin, 0.0);
        screen.reset();
    }

    if (written == 0)
        throw Failure::unreadable(QStringLiteral("no frame of it could be drawn"));
    const int end = endSlot(timeline, fps);
    for (int s = nextSlot; s < end; ++s) {
        checkStop(stop);
        const double u = double(s) / fps;
        put(held, heldDecoded, rawAt(u), heldCamera, u);
    }
    appendAllDrawn();
    if (pool) {
        pool->close();
        taker.join();
    }
    report(1.0, true);
    const bool hasSound = sink.finish(stop);
    checkStop(stop);
    return Result { written.load(), lastFrameTime + 1 / fps, hasSound };
}

} // namespace ShareRender
