#pragma once

#include "platform/tasks/SerialQueue.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace platform::screen
{

// What a screen stream shows: one display (with some windows left out), or one window.
struct ContentFilter {
    enum class Kind {
        display, // a display, minus the windows of the excluded processes
        window, // one window on its own, whatever covers it
    };
    Kind kind = Kind::display;
    QRect displayBounds; // root pixels, for `display`
    quint32 windowID = 0; // for `window`: the client window (its frame is recorded)
    // Top-level windows of these processes are left out of a display...
    std::vector<qint64> excludedProcessIDs;
    // ...except these (client window ids).
    std::vector<quint32> exceptedWindows;
    // Also leave out desktop windows (_NET_WM_WINDOW_TYPE_DESKTOP: the desktop icons).
    bool excludeDesktopWindows = false;
    bool operator==(const ContentFilter&) const = default;
};

// How a screen stream delivers.
struct StreamConfiguration {
    int width = 0; // the picture the recording wants, in pixels
    int height = 0;
    // For a display filter: the part of the screen to show, relative to the display's top
    // left corner; empty for the whole display. It may reach over other displays: it is
    // grabbed from the root as it stands.
    QRect sourceRect;
    double minimumFrameInterval = 1.0 / 60;
    // Frames delivered and not yet handled by the output; at this many the stream
    // skips a tick instead of queueing more.
    int queueDepth = 8;
    bool showsCursor = false; // never drawn: the pointer is recorded on its own
    // The computer's sound beside the picture (the sound server's monitor of the
    // default output); the session opens it, the stream only carries the wish.
    bool capturesAudio = false;
    bool excludesCurrentProcessAudio = false;
    int sampleRate = 48000;
    int channelCount = 2;
    bool operator==(const StreamConfiguration&) const = default;
};

// One delivery of a stream.
struct StreamFrame {
    enum class Status {
        complete = 0, // a new picture
        idle, // nothing to show this tick (the window is unmapped); `image` is null
    };
    Status status = Status::complete;
    QImage image; // premultiplied ARGB32, shared: copy before changing it
    double uptime = 0; // when it was grabbed, platform/tasks/Uptime.h
};

// Why a stream stopped on its own.
struct StreamError {
    enum class Kind { serverGone = 1, subjectGone, grabFailed };
    Kind kind = Kind::grabFailed;
    QString message;
};

// A screen stream over X11: display and area pictures by MIT-SHM GetImage of the
// root, in root pixels whatever displays they cover (the part of an area off the root
// is black); a window by its Composite pixmap. When one of the excluded windows overlaps a
// display or area subject, the picture there is composed from the pixmaps of the other
// top-level windows in stacking order over a black background; otherwise the plain root
// grab is used.
//
// Frames are grabbed on the stream's own thread at the configured interval and handed
// to `output` on `queue`; a stop on its own is handed to `stopped` there, once. No
// pointer is drawn into the picture.
class ScreenStream
{
public:
    using Output = std::function<void(const StreamFrame&)>;
    using Stopped = std::function<void(const StreamError&)>;

    struct Statistics {
        int64_t ticks = 0;
        int64_t delivered = 0; // complete frames handed to the queue
        int64_t skippedBusy = 0; // ticks skipped because the queue was full or a grab ran late
        int64_t composed = 0; // frames composed around excluded windows
    };

    ScreenStream(ContentFilter filter, StreamConfiguration configuration, platform::tasks::SerialQueue& queue,
        Output output, Stopped stopped);
    ~ScreenStream(); // stops
    ScreenStream(const ScreenStream&) = delete;
    ScreenStream& operator=(const ScreenStream&) = delete;

    // Connects, checks the extensions and the subject, and starts grabbing. Fails with
    // a sentence; `subjectMissing` is set when a window subject is not there.
    std::expected<void, QString> start(bool* subjectMissing = nullptr);
    // Stops grabbing; when it returns, no grab runs. Frames already queued still reach
    // the output. Idempotent.
    void stop();
    // Before start: a tick is skipped while `busy` says the output still has a picture
    // waiting, so a starved machine spends its time on that picture, not on new grabs.
    void skipWhile(std::function<bool()> busy) { busy_ = std::move(busy); }

    Statistics statistics() const;
    const ContentFilter& filter() const { return filter_; }
    const StreamConfiguration& configuration() const { return configuration_; }

    struct Grabber;

private:
    void run();
    QRect grabRect() const; // root pixels of a display or area picture
    // One picture of the subject; idle when there is none to take this tick.
    std::expected<StreamFrame, StreamError> grab();

    ContentFilter filter_;
    StreamConfiguration configuration_;
    platform::tasks::SerialQueue& queue;
    Output output;
    Stopped stopped;
    std::function<bool()> busy_;
    std::unique_ptr<Grabber> grabber;
    std::thread thread;
    std::atomic<bool> running { false };
    std::shared_ptr<std::atomic<int>> inFlight = std::make_shared<std::atomic<int>>(0);
    std::atomic<int64_t> ticks { 0 }, delivered { 0 }, skippedBusy { 0 }, composed { 0 };
};

} // namespace platform::screen
