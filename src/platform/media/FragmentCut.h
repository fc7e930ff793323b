#pragma once

#include "platform/media/FFmpegSupport.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace platform::media::detail
{

// Splits the packets of a fragmented movie into fragments that end on fixed boundaries
// (every `interval` from time zero), handing them to the muxer in an order it takes.
//
// The muxer would cut a fragment when any track reaches the interval; the sound, which
// an encoder hands over at once, runs ahead of the picture, so each fragment would end
// its picture well before its sound, and a killed recording would lose picture it kept
// sound for. Here a fragment is cut once every track reached its boundary (packets at or
// past it wait for the next fragment), or once one track is a whole interval past it.
//
// A fragment's last sample lasts what its packet says, and the next fragment starts
// where that ends, so each stream's newest packet waits for the next one, which fixes
// its duration, before it goes to the muxer.
//
// `cutOnClock` cuts the fragment being written at once, whatever the tracks reached, for
// a recording whose pictures come too slowly to wait for: the newest picture is held up
// to the boundary, and a picture of that fragment that comes afterwards is left out. A
// picture that starts the next fragment later than the held one ends keeps its own time
// (its decode time is moved back to where the stream ends, its presentation time stays).
//
// A packet whose decode time does not advance past its stream's previous one is left
// out, never handed to the muxer, which would refuse it and end the movie.
//
// Not thread-safe: its owner serialises the calls.
class FragmentCut
{
public:
    struct Stream {
        AVRational timeBase { 1, 1 };
        bool picture = false; // may be held to a boundary by a cut on the clock
    };
    using Mux = std::function<std::expected<void, MediaError>(AVPacket&)>;
    using Flush = std::function<std::expected<void, MediaError>()>;

    FragmentCut(MediaTime interval, std::vector<Stream> streams, Mux mux, Flush flush);

    enum class Taken {
        written = 1, // muxed, or held for its fragment
        leftOut, // not after its stream's last packet, or late for a fragment already cut
    };
    std::expected<Taken, MediaError> write(PacketPtr packet);

    enum class OnClock {
        cut = 1,
        // A picture stream has nothing in this fragment to hold to its end: a picture
        // must come first (the last one again, when none is on its way).
        needsPicture,
    };
    std::expected<OnClock, MediaError> cutOnClock();

    // Hands over everything still held; the last sample of each stream keeps its own
    // duration.
    std::expected<void, MediaError> finish();

    // The fragment being written ends at boundaries() x interval.
    int64_t boundaries() const { return boundaries_; }
    // That end, in `timescale` units.
    int64_t boundaryIn(int64_t timescale) const;
    // Fragments cut by `cutOnClock`.
    int64_t cutsOnClock() const { return cutsOnClock_; }

private:
    struct Track {
        Stream stream;
        bool reached = false; // a packet at or past the boundary arrived
        PacketPtr tail; // the newest packet before the boundary, waiting for its duration
        int64_t lastDts = std::numeric_limits<int64_t>::min();
        std::optional<int64_t> end; // where the muxed samples end
        int64_t lateBefore = std::numeric_limits<int64_t>::min(); // presentation times below are late
    };

    bool pastBoundary(const AVPacket& p, int64_t boundaries) const;
    int64_t boundaryTs(const Track& track) const;
    std::expected<void, MediaError> cutWhenDue();
    std::expected<void, MediaError> cut(bool onClock);
    std::expected<void, MediaError> route(PacketPtr p);
    std::expected<void, MediaError> follow(PacketPtr p);
    std::expected<void, MediaError> muxTail(Track& track, std::optional<int64_t> nextDts);
    std::expected<void, MediaError> muxOne(Track& track, AVPacket& p);

    MediaTime interval_;
    std::vector<Track> tracks_;
    Mux mux_;
    Flush flush_;
    int64_t boundaries_ = 1;
    int64_t cutsOnClock_ = 0;
    std::deque<PacketPtr> held_; // at or past the boundary, in arrival order
};

} // namespace platform::media::detail
