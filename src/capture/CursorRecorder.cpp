#include "capture/CursorRecorder.h"

#include "platform/input/GlobalInput.h"
#include "platform/screen/ShareableContent.h"
#include "platform/tasks/MainThread.h"
#include "platform/tasks/Uptime.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

namespace
{

constexpr int kSamplesPerSnapshot = 300;
constexpr int kTicksPerWindowCheck = 30;

CursorRecorder::Sources withDefaults(CursorRecorder::Sources sources)
{
    if (!sources.uptime)
        sources.uptime = [] { return platform::tasks::uptimeSeconds(); };
    if (!sources.pointer) {
        auto reader = std::make_shared<platform::input::PointerReader>();
        sources.pointer = [reader] { return reader->location(); };
    }
    if (!sources.keyAge)
        sources.keyAge = [] {
            auto input = platform::input::GlobalInput::shared();
            return input ? (*input)->secondsSinceLastKeyDown() : std::numeric_limits<double>::infinity();
        };
    if (!sources.windowFrame)
        sources.windowFrame = [](quint32 id) { return platform::screen::currentWindowFrame(id); };
    return sources;
}

// The recorders started in this process, for the tray's clicks to reach.
std::mutex runningLock;
std::vector<std::weak_ptr<CursorRecorder>>& running()
{
    static auto* recorders = new std::vector<std::weak_ptr<CursorRecorder>>; // outlives every static user
    return *recorders;
}

} // namespace

CursorRecorder::CursorRecorder(const DisplayDescription& display, std::optional<quint32> windowID, Sources sources)
    : sources(withDefaults(std::move(sources)))
    , windowID(windowID)
{
    track.displayX = display.frame.x();
    track.displayY = display.frame.y();
    track.displayWidth = display.frame.width();
    track.displayHeight = display.frame.height();
    track.scale = display.scale;
}

CursorRecorder::~CursorRecorder()
{
    ticking = false;
    if (timer.joinable())
        timer.join();
    if (clickMonitor)
        if (auto input = platform::input::GlobalInput::shared())
            (*input)->removeMonitor(clickMonitor);
}

double CursorRecorder::roundToTenth(double value)
{
    return std::round(value * 10) / 10;
}

qint64 CursorRecorder::keyFlag(double keyAge)
{
    return keyAge < 1.0 / 30 ? 1 : 0;
}

qint64 CursorRecorder::elapsedMS()
{
    std::lock_guard guard(lock);
    const double now = sources.uptime();
    double e = now - startUptime_ - pausedAccum;
    if (pausedSince)
        e -= now - *pausedSince;
    return qint64(std::max(e, 0.0) * 1000);
}

double CursorRecorder::startUptime() const
{
    std::lock_guard guard(lock);
    return startUptime_;
}

void CursorRecorder::start()
{
    {
        std::lock_guard guard(lock);
        startUptime_ = sources.uptime();
    }
    ticking = true;
    std::weak_ptr<CursorRecorder> weak = weak_from_this();
    {
        std::lock_guard guard(runningLock);
        std::erase_if(running(), [](const std::weak_ptr<CursorRecorder>& r) { return r.expired(); });
        running().push_back(weak);
    }
    timer = std::thread([this] {
        pthread_setname_np(pthread_self(), "kivo.cursor.pol");
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        constexpr long kPeriodNs = 1'000'000'000 / 60;
        while (ticking) {
            poll();
            next.tv_nsec += kPeriodNs;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    });
    auto install = [weak] {
        if (auto self = weak.lock())
            self->installClickMonitor();
    };
    platform::tasks::onMainThread(install);
}

void CursorRecorder::poll()
{
    const auto location = sources.pointer();
    if (!location)
        return;
    ++pollCount;
    if (windowID && pollCount % kTicksPerWindowCheck == 1)
        recordWindowFrame(*windowID);
    const double keyAge = sources.keyAge();
    const qint64 t = elapsedMS();
    CursorTrack snapshot;
    QString snapshotURL;
    {
        std::lock_guard guard(lock);
        if (stopped || pausedFlag)
            return;
        track.samples.push_back({ t, roundToTenth(location->x()), roundToTenth(location->y()), keyFlag(keyAge) });
        if (!flushURL || track.samples.size() % kSamplesPerSnapshot != 0)
            return;
        snapshot = track;
        snapshotURL = *flushURL;
    }
    (void)snapshot.write(snapshotURL);
}

void CursorRecorder::recordWindowFrame(quint32 id)
{
    const auto frame = sources.windowFrame(id);
    if (!frame || !(frame->width() > 0) || !(frame->height() > 0))
        return;
    const qint64 t = elapsedMS();
    std::lock_guard guard(lock);
    if (stopped)
        return;
    const QRectF last = track.frames.empty()
        ? QRectF(track.displayX, track.displayY, track.displayWidth, track.displayHeight)
        : QRectF(track.frames.back().x, track.frames.back().y, track.frames.back().w, track.frames.back().h);
    if (last == *frame)
        return;
    track.frames.push_back({ t, frame->x(), frame->y(), frame->width(), frame->height() });
}

void CursorRecorder::installClickMonitor()
{
    std::lock_guard guard(lock);
    if (stopped || clickMonitor)
        return;
    auto input = platform::input::GlobalInput::shared();
    if (!input)
        return;
    std::weak_ptr<CursorRecorder> weak = weak_from_this();
    clickMonitor = (*input)->addButtonMonitor([weak](int, QPointF position) {
        if (auto self = weak.lock())
            self->recordClick(position);
    });
}

void CursorRecorder::recordClick(QPointF position)
{
    const qint64 t = elapsedMS();
    std::lock_guard guard(lock);
    if (stopped || pausedFlag)
        return;
    if (disownedUntil && sources.uptime() <= *disownedUntil) {
        disownedUntil.reset();
        return;
    }
    // X coordinates already run top-down from the main display's corner: no flip.
    track.clicks.push_back({ t, position.x(), position.y() });
}

void CursorRecorder::disownTrayClick()
{
    const qint64 t = elapsedMS();
    std::lock_guard guard(lock);
    if (stopped)
        return;
    const qint64 reach = qint64(kTrayClickReach * 1000);
    if (!track.clicks.empty() && track.clicks.back().t >= t - reach) {
        track.clicks.pop_back();
        disownedUntil.reset();
    } else {
        disownedUntil = sources.uptime() + kTrayClickLag;
    }
}

void CursorRecorder::disownTrayClicks()
{
    std::vector<std::shared_ptr<CursorRecorder>> live;
    {
        std::lock_guard guard(runningLock);
        for (const auto& weak : running())
            if (auto recorder = weak.lock())
                live.push_back(std::move(recorder));
    }
    for (const auto& recorder : live)
        recorder->disownTrayClick();
}

void CursorRecorder::mark()
{
    const qint64 t = elapsedMS();
    std::lock_guard guard(lock);
    if (stopped || pausedFlag)
        return;
    track.marks.push_back({ t });
}

void CursorRecorder::setPaused(bool paused)
{
    std::lock_guard guard(lock);
    const double now = sources.uptime();
    if (paused) {
        if (!pausedSince) {
            pausedSince = now;
            pausedFlag = true;
        }
    } else if (pausedSince) {
        pausedAccum += now - *pausedSince;
        pausedSince.reset();
        pausedFlag = false;
    }
}

void CursorRecorder::setFlushURL(const QString& movieURL)
{
    std::lock_guard guard(lock);
    flushURL = movieURL;
}

CursorTrack CursorRecorder::snapshot() const
{
    std::lock_guard guard(lock);
    return track;
}

void CursorRecorder::endTrack()
{
    std::lock_guard guard(lock);
    stopped = true;
}

CursorTrack CursorRecorder::stop()
{
    // Joining the poll thread waits out a snapshot being written, so the final
    // cursor.json the session writes is the one that stays.
    ticking = false;
    if (timer.joinable())
        timer.join();
    int monitor = 0;
    CursorTrack copy;
    {
        std::lock_guard guard(lock);
        stopped = true;
        monitor = std::exchange(clickMonitor, 0);
        copy = track;
    }
    if (monitor)
        if (auto input = platform::input::GlobalInput::shared())
            (*input)->removeMonitor(monitor);
    return copy;
}
