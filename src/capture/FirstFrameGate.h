#pragma once

#include "capture/SampleBuffer.h"
#include "platform/tasks/SerialQueue.h"

#include <QFuture>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

// Lets the capture session's start wait, with a time limit, for the next frame a
// plugged-in device sends, and hands it that frame's pixel size (a device tells its
// size only through its frames). The frame that answers the wait is the gate's and
// is not recorded; frames that come while nobody waits belong to the recording.
//
// All of the gate's state lives on `queue`, the queue the device's frames arrive on.
// Each wait is answered exactly once, by whichever of a frame, the time limit or
// cancel() comes first.
class FirstFrameGate
{
public:
    // Calls `job` once `seconds` have passed; the gate's default runs a timer thread
    // of its own. Tests pass a clock they move by hand.
    using Scheduler = std::function<void(double seconds, std::function<void()> job)>;

    // `queue` must outlive the gate.
    explicit FirstFrameGate(platform::tasks::SerialQueue& queue, Scheduler after = {});
    ~FirstFrameGate();
    FirstFrameGate(const FirstFrameGate&) = delete;
    FirstFrameGate& operator=(const FirstFrameGate&) = delete;

    // Completes with the next offered frame's size in pixels, or with nothing after
    // `timeout` seconds or a cancel(). A wait begun while another is pending answers
    // the earlier one with nothing first.
    QFuture<std::optional<QSize>> wait(double timeout);

    // On `queue`. True when the frame answered a pending wait (the caller must not
    // record it); false when nobody waits or the frame carries no image.
    bool offer(const VideoSampleBuffer& sampleBuffer);

    // Answers a pending wait with nothing; nothing otherwise. From any thread.
    void cancel();

    struct State;
    class Timer;

private:
    platform::tasks::SerialQueue& queue;
    std::shared_ptr<State> state;
    std::unique_ptr<Timer> timer;
    Scheduler after;
};
