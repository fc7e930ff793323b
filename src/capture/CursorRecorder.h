#pragma once

#include "capture/CursorTrack.h"

#include <QRectF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Builds the pointer track of one screen recording while it rolls: the pointer sixty
// times a second, whether a key just went down, left and right presses, marks, the
// frame of a recorded window twice a second, on a clock that leaves pauses out. Every
// 300 samples the track so far is written beside the movie, so a crash loses at most
// five seconds of it.
//
// Made with std::make_shared (the timer and the press monitor hold it weakly).
class CursorRecorder : public std::enable_shared_from_this<CursorRecorder>
{
public:
    // What the recorder is told about the subject.
    struct DisplayDescription {
        quint32 displayID = 0;
        QRectF frame; // the recorded subject in global display points
        double scale = 1; // pixels per point
    };

    // Where the recorder's readings come from; the default reads the X display.
    struct Sources {
        std::function<double()> uptime; // seconds, monotonic
        std::function<std::optional<QPointF>()> pointer; // global display points
        std::function<double()> keyAge; // seconds since the last key went down
        std::function<std::optional<QRectF>(quint32)> windowFrame;
    };

    CursorRecorder(const DisplayDescription& display, std::optional<quint32> windowID, Sources sources = {});
    ~CursorRecorder(); // stops the timer
    CursorRecorder(const CursorRecorder&) = delete;
    CursorRecorder& operator=(const CursorRecorder&) = delete;

    // Starts the clock, the 60 Hz poll on its own thread "kivo.cursor.poll", and the
    // press monitor.
    void start();
    void mark();
    void setPaused(bool paused);
    // Stops everything; when it returns, no snapshot is being written. The track's
    // offsets are for the capture session to fill in.
    CursorTrack stop();
    // Keeps nothing taken from now on, while stop() is still to come. Any thread.
    void endTrack();
    // The track so far, while it keeps recording.
    CursorTrack snapshot() const;

    void setFlushURL(const QString& movieURL);
    double startUptime() const;

    // Rounds to one decimal, halves away from zero: 12.25 -> 12.3, -12.25 -> -12.3.
    static double roundToTenth(double value);
    // The key flag of a sample: 1 when the key went down less than 1/30 s ago.
    static qint64 keyFlag(double keyAge);

    // One tick of the poll, for tests that drive the clock themselves.
    void poll();
    // A press at a global position (the monitor's handler).
    void recordClick(QPointF position);

    // A press that went to Kivo's own tray item or its menu, which the desktop's tray
    // host draws in windows of its own: the click is Kivo's control, not the person's
    // work. The latest click of the last kTrayClickReach is taken back, and a click
    // arriving within the next kTrayClickLag (the host's report may overtake it) is not
    // recorded.
    void disownTrayClick();
    // The same for every recorder running in this process (main thread).
    static void disownTrayClicks();
    static constexpr double kTrayClickReach = 1.5; // seconds
    static constexpr double kTrayClickLag = 0.5; // seconds

private:
    qint64 elapsedMS();
    void recordWindowFrame(quint32 windowID);
    void installClickMonitor();

    Sources sources;
    std::optional<quint32> windowID;

    mutable std::mutex lock; // guards what follows up to flushURL
    CursorTrack track;
    bool stopped = false;
    bool pausedFlag = false;
    double pausedAccum = 0;
    std::optional<double> pausedSince;
    double startUptime_ = 0;
    int clickMonitor = 0;
    std::optional<QString> flushURL;
    std::optional<double> disownedUntil; // uptime

    std::thread timer;
    std::atomic<bool> ticking { false };
    int pollCount = 0; // only on the poll thread
};
