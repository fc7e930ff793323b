#pragma once

#include "capture/SampleBuffer.h"

#include <condition_variable>
#include <mutex>
#include <optional>

// Where one sound track of a recording ends. The sound of the last moments reaches
// Kivo after the picture (by the source's latency), so at the stop the capture
// session sets the end the picture reached, waits until the sound has caught up
// with it, and every buffer is cut there: the track ends with the picture, neither
// short of it nor running on past it.
//
// Threads: `cut` and `waitUntilReached` from the stop path; `take` from whichever
// thread hands the buffers to the writer.
class AudioTail
{
public:
    // Cuts `buffer` at the end once one is set and notes how far the sound has come.
    // False when nothing of it is left to write.
    bool take(AudioSampleBuffer& buffer);
    // From now on nothing past `end` (presentation time) is written.
    void cut(platform::media::MediaTime end);
    // Waits until the sound handed on reaches the end, at most `seconds`. True when
    // it did.
    bool waitUntilReached(double seconds);
    // The presentation time just after the last sample taken; none before the first.
    std::optional<platform::media::MediaTime> reached() const;

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    std::optional<platform::media::MediaTime> end;
    std::optional<platform::media::MediaTime> reached_;
};
