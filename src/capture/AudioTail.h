#pragma once

#include "capture/SampleBuffer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Where one sound track of a recording ends. The sound of the last moments reaches
// Kivo after the picture (by the source's latency), so the stop holds back what
// comes while the picture stops, sets the end the picture reached, waits until the
// sound has caught up with it, and cuts every buffer there: the track ends with the
// picture, neither short of it nor running on past it.
//
// Threads: `hold`, `cut`, `settled` and `waitUntilReached` from the stop path; `take`
// from the thread that feeds the track. `append` runs under the tail's lock, so the
// track is fed by one thread at a time and in order.
class AudioTail
{
public:
    using Append = std::function<void(const AudioSampleBuffer&)>;
    explicit AudioTail(Append append);

    // Hands `buffer` to the track, cut at the end once one is set, or keeps it back
    // while held.
    void take(AudioSampleBuffer buffer);
    // Keeps back what comes from now on, until `cut`.
    void hold();
    // From now on nothing past `end` (presentation time) is written; what was held
    // goes to the track, cut there. An earlier end stands.
    void cut(platform::media::MediaTime end);

    // Whether the wait for the track's end is over: the sound handed on reaches the
    // end, or the source has sent sound from past it (it comes in order, so nothing
    // before the end can follow).
    bool settled() const;
    // Waits until settled: while the sound handed on keeps moving towards the end or
    // announced buffers are on their way, at most `quietSeconds` after it last moved
    // (or after `began`, when later), and `ceilingSeconds` in all. True when it settled.
    bool waitUntilReached(double quietSeconds, double ceilingSeconds,
        std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now());

    // A buffer of the source is on its way to `take` through a queue that may be slow
    // to run it; `landed` when it got there, taken or not. The wait does not give a
    // source up while buffers of it are on their way.
    void announce();
    void landed();
    // The presentation time just after the last sample handed on; none before the first.
    std::optional<platform::media::MediaTime> reached() const;

    // How a track ended against its cut, for the stop's log: its sound reached the
    // end, came from past it with a gap before it, or stopped short of it.
    struct Ending {
        enum class Kind { reached, leapedPast, short_, nothing } kind = Kind::nothing;
        double missingSeconds = 0; // between the last sample handed on and the end
    };
    Ending ending() const;

private:
    void pass(AudioSampleBuffer& buffer); // under the lock
    bool done() const; // under the lock

    Append append;
    mutable std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    std::vector<AudioSampleBuffer> held;
    std::optional<platform::media::MediaTime> end;
    std::optional<platform::media::MediaTime> reached_;
    // The latest presentation time the source sent, handed on or not.
    std::optional<platform::media::MediaTime> sent;
    std::chrono::steady_clock::time_point progress = std::chrono::steady_clock::now();
    int onTheWay = 0;
};
