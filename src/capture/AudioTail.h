#pragma once

#include "capture/SampleBuffer.h"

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
// Threads: `hold`, `cut` and `waitUntilReached` from the stop path; `take` from the
// thread that feeds the track. `append` runs under the tail's lock, so the track
// is fed by one thread at a time and in order.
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
    // Waits until the sound handed on reaches the end: while sound keeps coming, and
    // at most `quietSeconds` after the last of it came (or the wait began), and
    // `ceilingSeconds` in all. True when it did.
    bool waitUntilReached(double quietSeconds, double ceilingSeconds);
    // The presentation time just after the last sample handed on; none before the first.
    std::optional<platform::media::MediaTime> reached() const;

private:
    void pass(AudioSampleBuffer& buffer); // under the lock

    Append append;
    mutable std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    std::vector<AudioSampleBuffer> held;
    std::optional<platform::media::MediaTime> end;
    std::optional<platform::media::MediaTime> reached_;
    uint64_t arrivals = 0; // buffers taken so far
};
