#include "platform/media/FragmentCut.h"

#include <algorithm>

namespace platform::media::detail
{

FragmentCut::FragmentCut(MediaTime interval, std::vector<Stream> streams, Mux mux, Flush flush)
    : interval_(interval)
    , mux_(std::move(mux))
    , flush_(std::move(flush))
{
    tracks_.resize(streams.size());
    for (size_t i = 0; i < streams.size(); ++i)
        tracks_[i].stream = streams[i];
}

int64_t FragmentCut::boundaryIn(int64_t timescale) const
{
    return av_rescale(boundaries_ * interval_.value, timescale, interval_.timescale);
}

int64_t FragmentCut::boundaryTs(const Track& track) const
{
    return av_rescale_q(
        boundaries_ * interval_.value, AVRational { 1, int(interval_.timescale) }, track.stream.timeBase);
}

bool FragmentCut::pastBoundary(const AVPacket& p, int64_t boundaries) const
{
    const int64_t at = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    return at != AV_NOPTS_VALUE
        && av_compare_ts(at, tracks_[size_t(p.stream_index)].stream.timeBase, boundaries * interval_.value,
               AVRational { 1, int(interval_.timescale) })
        >= 0;
}

std::expected<FragmentCut::Taken, MediaError> FragmentCut::write(PacketPtr p)
{
    if (!p || p->stream_index < 0 || size_t(p->stream_index) >= tracks_.size())
        return Taken::leftOut;
    if (p->pts == AV_NOPTS_VALUE)
        p->pts = p->dts;
    if (p->dts == AV_NOPTS_VALUE)
        p->dts = p->pts;
    Track& track = tracks_[size_t(p->stream_index)];
    // The muxer refuses a time that goes back, and the movie would end there.
    if (p->dts == AV_NOPTS_VALUE || p->dts <= track.lastDts)
        return Taken::leftOut;
    if (track.stream.picture && p->pts < track.lateBefore)
        return Taken::leftOut;
    track.lastDts = p->dts;
    if (auto routed = route(std::move(p)); !routed)
        return std::unexpected(routed.error());
    return Taken::written;
}

std::expected<void, MediaError> FragmentCut::route(PacketPtr p)
{
    Track& track = tracks_[size_t(p->stream_index)];
    if (track.reached || pastBoundary(*p, boundaries_)) {
        track.reached = true;
        held_.push_back(std::move(p));
        return cutWhenDue();
    }
    return follow(std::move(p));
}

std::expected<void, MediaError> FragmentCut::cutWhenDue()
{
    for (;;) {
        const bool everyTrack = std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.reached; });
        // A track with nothing to say (a silent source that sends no samples) must not
        // hold the others back for more than one more interval.
        const bool oneLate = !held_.empty() && pastBoundary(*held_.back(), boundaries_ + 1);
        if (!everyTrack && !oneLate)
            return {};
        const auto pictureBehind = std::find_if(
            tracks_.begin(), tracks_.end(), [](const Track& t) { return t.stream.picture && !t.reached; });
        if (!everyTrack && pictureBehind != tracks_.end()) {
            // The movie's first picture is waited for, however late a starved encoder
            // brings it: a fragment without it leaves a movie that does not play.
            if (!pictureBehind->tail && !pictureBehind->end)
                return {};
            // A picture behind is held to the boundary as on the clock, not kept back
            // from the fragment.
            if (auto done = cut(true); !done)
                return done;
            continue;
        }
        if (auto done = cut(false); !done)
            return done;
    }
}

std::expected<FragmentCut::OnClock, MediaError> FragmentCut::cutOnClock()
{
    for (const Track& track : tracks_)
        if (track.stream.picture && !track.reached && !track.tail)
            return OnClock::needsPicture;
    if (auto done = cut(true); !done)
        return std::unexpected(done.error());
    return OnClock::cut;
}

std::expected<void, MediaError> FragmentCut::cut(bool onClock)
{
    // Each stream's last sample lasts until its first one past the boundary. A stream
    // with none there yet keeps its last sample back for the next fragment, as only the
    // packet after it can say how long it lasts; on the clock a picture lasts to the
    // boundary instead, and a sound sample its own length (sound runs on without gaps).
    for (size_t s = 0; s < tracks_.size(); ++s) {
        Track& track = tracks_[s];
        const auto next = std::find_if(
            held_.begin(), held_.end(), [s](const PacketPtr& p) { return size_t(p->stream_index) == s; });
        std::expected<void, MediaError> done;
        if (next != held_.end()) {
            done = muxTail(track, (*next)->dts);
        } else if (onClock && track.stream.picture) {
            done = muxTail(track, boundaryTs(track));
            track.lateBefore = boundaryTs(track);
        } else if (onClock) {
            done = muxTail(track, std::nullopt);
        }
        if (!done)
            return done;
    }
    if (auto flushed = flush_(); !flushed)
        return flushed;
    ++boundaries_;
    if (onClock)
        ++cutsOnClock_;
    for (Track& track : tracks_)
        track.reached = false;
    std::deque<PacketPtr> waiting = std::move(held_);
    held_.clear();
    for (PacketPtr& p : waiting) {
        Track& track = tracks_[size_t(p->stream_index)];
        if (track.reached || pastBoundary(*p, boundaries_)) {
            track.reached = true;
            held_.push_back(std::move(p));
            continue;
        }
        if (auto followed = follow(std::move(p)); !followed)
            return followed;
    }
    return {};
}

std::expected<void, MediaError> FragmentCut::follow(PacketPtr p)
{
    Track& track = tracks_[size_t(p->stream_index)];
    if (auto written = muxTail(track, p->dts); !written)
        return written;
    track.tail = std::move(p);
    return {};
}

std::expected<void, MediaError> FragmentCut::muxTail(Track& track, std::optional<int64_t> nextDts)
{
    PacketPtr last = std::move(track.tail);
    if (!last)
        return {};
    if (nextDts && *nextDts > last->dts)
        last->duration = *nextDts - last->dts;
    return muxOne(track, *last);
}

std::expected<void, MediaError> FragmentCut::muxOne(Track& track, AVPacket& p)
{
    // A picture that starts a fragment after the stream's last sample ended (one held
    // to a boundary before it came) starts where the stream stands, as the muxer places
    // it there anyway, and is shown at its own time.
    if (track.stream.picture && track.end && p.dts > *track.end) {
        p.duration += p.dts - *track.end;
        p.dts = *track.end;
    }
    const int64_t end = p.dts + std::max<int64_t>(p.duration, 0);
    if (auto muxed = mux_(p); !muxed)
        return muxed;
    track.end = end;
    return {};
}

std::expected<void, MediaError> FragmentCut::finish()
{
    std::deque<PacketPtr> waiting = std::move(held_);
    held_.clear();
    for (PacketPtr& p : waiting)
        if (auto followed = follow(std::move(p)); !followed)
            return followed;
    for (Track& track : tracks_)
        if (auto written = muxTail(track, std::nullopt); !written)
            return written;
    return {};
}

} // namespace platform::media::detail
