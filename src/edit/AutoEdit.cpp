#include "edit/AutoEdit.h"

#include "platform/text/CNumber.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Times computed from sums of seconds land a hair off the thresholds they are
// compared with; the edit model treats times this close as equal.
constexpr double kTimeTolerance = 1e-6;

// Below this the recording is too short to edit at all.
constexpr double kShortestEditable = 1.0;

// Trim: a pointer that moves this far (points) from where it started has begun
// the recording's action; the kept part opens a little before the first action
// and closes a little after the last click or key.
constexpr double kFirstMovePoints = 6.0;
constexpr double kLeadIn = 0.35;
constexpr double kTailAfterActivity = 1.1;
constexpr double kTailAfterSpeech = 0.25;
constexpr double kShortestTrim = 0.5;

// Busy time around an action (each side) and around speech (each side).
constexpr double kActivityHalo = 0.5;
constexpr double kSpeechHalo = 0.3;

// Dead air: the pointer is sampled on a grid of 120 ticks per second, its speed
// measured over 12 ticks (0.1 s); a slower pointer outside busy time is idle.
constexpr int kTicksPerSecond = 120;
constexpr int kLookBackTicks = 12;
constexpr double kIdleSpeed = 30.0; // points per second
constexpr int kShortestIdleRunTicks = 192; // 1.6 s
constexpr double kSkipInset = 0.3; // kept at each end of an idle run
constexpr double kSkipSpeed = 4.0;

// Zooms: actions close in time and place share one zoom.
constexpr double kGroupGap = 2.4; // seconds after the group's last action
constexpr double kGroupReach = 640.0; // points from the group's centroid
constexpr double kZoomLead = 0.55; // before the first action
constexpr double kZoomTail = 0.95; // after the last action
constexpr double kShortestZoomSpan = 1.6;
constexpr double kShortestKeptZoom = 0.6;
constexpr double kMarginOfHeight = 0.27; // room kept around the group's box
constexpr double kMarginOfWidth = 0.23;

bool isFinite(double v)
{
    return std::isfinite(v);
}

// Tracks arrive in time order; checking first keeps building an edit linear in
// the track's length instead of paying a full sort for nothing.
template <class Range, class Less> void sortStably(Range& range, Less less)
{
    if (!std::is_sorted(range.begin(), range.end(), less))
        std::stable_sort(range.begin(), range.end(), less);
}

// The window frame key in force at a track time: the last key met before the
// first key later than `ms`; none before the first key or without keys.
class FrameWalk
{
public:
    explicit FrameWalk(const std::vector<CursorTrack::FrameKey>& frames)
        : frames_(frames)
        , sorted_(std::is_sorted(frames.begin(), frames.end(), [](auto& a, auto& b) { return a.t < b.t; }))
    {
    }

    const CursorTrack::FrameKey* at(qint64 ms) const
    {
        size_t later = 0;
        if (sorted_) {
            later = size_t(std::upper_bound(frames_.begin(), frames_.end(), ms, [](qint64 v, const auto& key) {
                return v < key.t;
            }) - frames_.begin());
        } else {
            while (later < frames_.size() && frames_[later].t <= ms)
                ++later;
        }
        return later == 0 ? nullptr : &frames_[later - 1];
    }

private:
    const std::vector<CursorTrack::FrameKey>& frames_;
    bool sorted_;
};

} // namespace

AutoEdit::Performance::Performance(const CursorTrack& track, const std::vector<KeyEvent>& keys,
    std::vector<VoiceDucking::Span> speechSpans, double durationSeconds, std::optional<Subject> givenSubject)
    : duration(durationSeconds)
    , speech(std::move(speechSpans))
{
    const FrameWalk frames(track.frames);
    // In doubles: a damaged file's times may lie further apart than 64 bits reach.
    const auto seconds = [&](qint64 ms) { return (double(ms) - double(track.videoStartOffsetMS)) / 1000.0; };
    // Positions relative to the recorded frame's origin at their own time.
    const auto relative = [&](qint64 ms, double x, double y) {
        if (const auto* key = frames.at(ms))
            return std::pair { x - key->x, y - key->y };
        return std::pair { x - track.displayX, y - track.displayY };
    };

    std::vector<CursorSample> sorted = track.samples;
    sortStably(sorted, [](auto& a, auto& b) { return a.t < b.t; });

    pointer.reserve(sorted.size());
    for (const auto& s : sorted) {
        const auto [x, y] = relative(s.t, s.x, s.y);
        pointer.push_back({ seconds(s.t), x, y });
    }

    for (const auto& c : track.clicks) {
        const auto [x, y] = relative(c.t, c.x, c.y);
        actionPoints.push_back({ seconds(c.t), x, y });
        activity.push_back(seconds(c.t));
    }
    for (const auto& s : sorted) {
        if (s.k == 0)
            continue;
        const auto [x, y] = relative(s.t, s.x, s.y);
        actionPoints.push_back({ seconds(s.t), x, y });
        activity.push_back(seconds(s.t));
    }
    for (const auto& key : keys) {
        activity.push_back(seconds(key.t));
        if (sorted.empty())
            continue;
        // The sample nearest in time; on a tie the earlier one.
        const auto after = std::lower_bound(
            sorted.begin(), sorted.end(), key.t, [](const CursorSample& s, qint64 t) { return s.t < t; });
        const CursorSample* chosen = nullptr;
        if (after == sorted.begin())
            chosen = &sorted.front();
        else if (after == sorted.end())
            chosen = &sorted.back();
        else {
            const auto& before = *std::prev(after);
            // before.t < key.t <= after->t: unsigned differences cannot wrap.
            chosen = quint64(key.t) - quint64(before.t) <= quint64(after->t) - quint64(key.t) ? &before : &*after;
        }
        const auto [x, y] = relative(chosen->t, chosen->x, chosen->y);
        actionPoints.push_back({ seconds(key.t), x, y });
    }
    sortStably(actionPoints, [](auto& a, auto& b) { return a.t < b.t; });

    if (const auto* key = frames.at(track.videoStartOffsetMS))
        recordedSize = QSizeF(key->w, key->h);
    else
        recordedSize = QSizeF(track.displayWidth, track.displayHeight);

    if (givenSubject)
        subject = *givenSubject;
    else if (track.subjectKind == QStringLiteral("device"))
        subject = Subject::phone;
    else if (!track.frames.empty())
        subject = Subject::window;
    else
        subject = Subject::screen;
}

struct AutoEdit::Cleaned {
    std::vector<PointerSample> pointer; // by time
    std::vector<double> activity; // ascending
    std::vector<ActionPoint> actionPoints; // by time
    std::vector<VoiceDucking::Span> speech; // by start
    std::vector<std::pair<double, double>> busy; // merged, by start

    explicit Cleaned(const Performance& p)
    {
        for (const auto& s : p.pointer)
            if (isFinite(s.t) && isFinite(s.x) && isFinite(s.y))
                pointer.push_back(s);
        sortStably(pointer, [](auto& a, auto& b) { return a.t < b.t; });

        for (const auto& a : p.actionPoints)
            if (isFinite(a.t) && isFinite(a.x) && isFinite(a.y))
                actionPoints.push_back(a);
        sortStably(actionPoints, [](auto& a, auto& b) { return a.t < b.t; });

        activity.reserve(p.activity.size() + actionPoints.size());
        for (double t : p.activity)
            if (isFinite(t))
                activity.push_back(t);
        for (const auto& a : actionPoints)
            activity.push_back(a.t);
        std::sort(activity.begin(), activity.end());

        for (const auto& s : p.speech)
            if (isFinite(s.start) && isFinite(s.end) && s.start < s.end)
                speech.push_back(s);
        sortStably(speech, [](auto& a, auto& b) { return a.start < b.start; });

        std::vector<std::pair<double, double>> pairs;
        pairs.reserve(activity.size() + speech.size());
        for (double t : activity)
            pairs.emplace_back(t - kActivityHalo, t + kActivityHalo);
        for (const auto& s : speech)
            pairs.emplace_back(s.start - kSpeechHalo, s.end + kSpeechHalo);
        sortStably(pairs, [](auto& a, auto& b) { return a.first < b.first; });
        for (const auto& pair : pairs) {
            // Pairs that only touch stay apart.
            if (!busy.empty() && pair.first < busy.back().second)
                busy.back().second = std::max(busy.back().second, pair.second);
            else
                busy.push_back(pair);
        }
    }
};

QString AutoEdit::rawValue(Subject subject)
{
    switch (subject) {
    case Subject::screen:
        return QStringLiteral("screen");
    case Subject::window:
        return QStringLiteral("window");
    case Subject::area:
        return QStringLiteral("area");
    case Subject::phone:
        return QStringLiteral("phone");
    }
    return {};
}

std::optional<AutoEdit::Subject> AutoEdit::subjectFromRaw(const QString& raw)
{
    for (Subject s : { Subject::screen, Subject::window, Subject::area, Subject::phone })
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

AutoEdit::Result AutoEdit::make(const Performance& performance)
{
    const double duration = isFinite(performance.duration) ? performance.duration : 0.0;
    if (duration < kShortestEditable)
        return Result { {}, {}, Trim { 0, std::max(duration, 0.0) } };

    const Cleaned cleaned(performance);
    Result result;
    result.trim = makeTrim(cleaned, duration);
    result.skips = makeSkips(cleaned, result.trim);
    result.zooms = makeZooms(cleaned, performance.subject, performance.recordedSize, result.trim, result.skips);
    return result;
}

AutoEdit::Trim AutoEdit::makeTrim(const Cleaned& c, double duration)
{
    double firstMove = duration;
    if (c.pointer.size() >= 2) {
        const auto& origin = c.pointer.front();
        for (size_t i = 1; i < c.pointer.size(); ++i) {
            const auto& s = c.pointer[i];
            if (std::hypot(s.x - origin.x, s.y - origin.y) > kFirstMovePoints) {
                firstMove = s.t;
                break;
            }
        }
    }

    double firstAction = firstMove;
    if (!c.activity.empty())
        firstAction = std::min(firstAction, c.activity.front());
    if (!c.speech.empty())
        firstAction = std::min(firstAction, c.speech.front().start);

    const double base = firstAction < duration ? firstAction : 0.0;
    double start = std::min(std::max(base - kLeadIn, 0.0), duration);

    const double lastActivity = c.activity.empty() ? duration : c.activity.back();
    double speechTail = kTailAfterSpeech;
    if (!c.speech.empty()) {
        double lastEnd = c.speech.front().end;
        for (const auto& s : c.speech)
            lastEnd = std::max(lastEnd, s.end);
        speechTail = lastEnd + kTailAfterSpeech;
    }

    double end = std::max({ lastActivity + kTailAfterActivity, start + kShortestTrim, speechTail });
    end = std::max(std::min(end, duration), 0.0);
    if (end - start < kShortestTrim)
        start = std::max(end - kShortestTrim, 0.0);
    return Trim { start, end };
}

std::vector<AutoEdit::Skip> AutoEdit::makeSkips(const Cleaned& c, const Trim& trim)
{
    std::vector<Skip> skips;
    const auto& samples = c.pointer;
    if (samples.empty())
        return skips;

    const long long firstTick = static_cast<long long>(std::ceil(trim.start * kTicksPerSecond));
    const long long lastTick = static_cast<long long>(std::floor(trim.end * kTicksPerSecond));
    if (lastTick < firstTick)
        return skips;

    // Tick times only grow, so each lookup walks on from the last one instead
    // of searching again: the same samples a binary search would find, at a
    // cost linear in the track.
    struct Walker {
        const std::vector<PointerSample>& s;
        size_t index = 0; // last sample with time <= the asked time
        std::pair<double, double> at(double t)
        {
            if (t <= s.front().t)
                return { s.front().x, s.front().y };
            if (t >= s.back().t)
                return { s.back().x, s.back().y };
            while (index + 1 < s.size() && s[index + 1].t <= t)
                ++index;
            const auto& a = s[index];
            const auto& b = s[index + 1];
            const double span = b.t - a.t;
            if (span <= 0)
                return { a.x, a.y };
            const double f = (t - a.t) / span;
            return { a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f };
        }
    };
    // The look-back time lags the tick time, so each has its own walker.
    Walker now { samples };
    Walker back { samples };
    size_t busyIndex = 0; // pairs before this one start before the tick time

    const auto isBusy = [&](double m) {
        while (busyIndex < c.busy.size() && c.busy[busyIndex].first < m)
            ++busyIndex;
        return busyIndex > 0 && m < c.busy[busyIndex - 1].second;
    };

    bool inRun = false;
    long long runStart = 0;
    const auto closeRun = [&](long long endTick) {
        if (endTick - runStart >= kShortestIdleRunTicks)
            skips.push_back(Skip { double(runStart) / kTicksPerSecond + kSkipInset,
                double(endTick) / kTicksPerSecond - kSkipInset, kSkipSpeed });
        inRun = false;
    };

    for (long long i = firstTick; i <= lastTick; ++i) {
        const double m = double(i) / kTicksPerSecond;
        const long long j = std::max(i - kLookBackTicks, 0LL);
        const auto [x0, y0] = back.at(double(j) / kTicksPerSecond);
        const auto [x1, y1] = now.at(m);
        const double seconds = i == j ? 1.0 : double(i - j) / kTicksPerSecond;
        const double speed = std::hypot(x1 - x0, y1 - y0) / seconds;
        const bool idle = speed < kIdleSpeed && !isBusy(m);
        if (idle && !inRun) {
            inRun = true;
            runStart = i;
        } else if (!idle && inRun) {
            closeRun(i);
        }
    }
    if (inRun)
        closeRun(lastTick);
    return skips;
}

std::vector<AutoEdit::Zoom> AutoEdit::makeZooms(
    const Cleaned& c, Subject subject, QSizeF size, const Trim& trim, const std::vector<Skip>& skips)
{
    struct Group {
        std::vector<ActionPoint> points;
        double sumX = 0;
        double sumY = 0;
        void add(const ActionPoint& p)
        {
            points.push_back(p);
            sumX += p.x;
            sumY += p.y;
        }
    };
    std::vector<Group> groups;
    for (const auto& p : c.actionPoints) {
        if (p.t < trim.start - kTimeTolerance || p.t > trim.end + kTimeTolerance)
            continue;
        if (!groups.empty()) {
            Group& g = groups.back();
            const double n = double(g.points.size());
            const bool soon = p.t - g.points.back().t < kGroupGap - kTimeTolerance;
            const bool near = std::hypot(p.x - g.sumX / n, p.y - g.sumY / n) < kGroupReach;
            if (soon && near) {
                g.add(p);
                continue;
            }
        }
        groups.emplace_back().add(p);
    }

    const double width = size.width();
    const double height = size.height();
    std::vector<Zoom> zooms;
    for (const auto& g : groups) {
        const double first = g.points.front().t;
        const double last = g.points.back().t;
        double minX = g.points.front().x, maxX = minX;
        double minY = g.points.front().y, maxY = minY;
        for (const auto& p : g.points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }

        double fit = 0;
        if (width > 0 && height > 0)
            fit = std::min(
                height / ((maxY - minY) + kMarginOfHeight * height), width / ((maxX - minX) + kMarginOfWidth * width));

        double level = 1.4;
        if (subject == Subject::phone) {
            level = std::min(std::max(std::floor(fit * 10) / 10, 1.15), 1.4);
        } else {
            for (double candidate : zoomLevels)
                if (fit >= candidate) {
                    level = candidate;
                    break;
                }
        }

        const double lead = first - kZoomLead;
        Zoom z;
        z.start = std::max(trim.start, lead);
        z.end = last + kZoomTail;
        if (z.end - lead < kShortestZoomSpan)
            z.end = lead + kShortestZoomSpan;
        z.end = std::min(z.end, trim.end);
        z.level = level;
        z.x = (minX + maxX) / 2;
        z.y = (minY + maxY) / 2;

        for (const auto& s : skips) {
            if (s.end > z.start && z.end > s.start) {
                if (s.start > z.start)
                    z.end = s.start;
                else
                    z.start = std::max(z.start, s.end);
            }
        }
        if (z.end - z.start > kShortestKeptZoom + kTimeTolerance)
            zooms.push_back(z);
    }
    return zooms;
}

QString AutoEdit::speedLabel(double speed)
{
    const double whole = std::round(speed); // halves away from zero
    if (speed == whole)
        return QString::number(whole, 'f', 0) + QStringLiteral("×");
    // C formatting, not Qt's: Qt rounds 1.25 up, C keeps the exact binary tie even.
    return CNumber::fixed(speed, 1) + QStringLiteral("×");
}

QString AutoEdit::summary(const Result& result, double duration, bool deadAirSpedUp, bool cursorSmoothed)
{
    QStringList parts;
    if (!result.zooms.empty()) {
        const auto n = result.zooms.size();
        parts << QString::number(n) + QStringLiteral(" zoom") + (n == 1 ? QString() : QStringLiteral("s"))
                + QStringLiteral(" where you clicked");
    }
    if (deadAirSpedUp && !result.skips.empty()) {
        double fastest = result.skips.front().speed;
        for (const auto& s : result.skips)
            fastest = std::max(fastest, s.speed);
        parts << QStringLiteral("dead air ") + speedLabel(fastest) + QStringLiteral(" faster");
    }
    const double tail = duration - result.trim.end;
    const double removed = result.trim.start + (tail > 0 ? tail : 0.0);
    if (removed > 0.3 + kTimeTolerance)
        parts << QStringLiteral("ends trimmed");
    if (cursorSmoothed)
        parts << QStringLiteral("cursor smoothed");

    if (parts.isEmpty())
        return QStringLiteral("Nothing needed editing");
    parts.prepend(QStringLiteral("Already edited"));
    return parts.join(QStringLiteral(" · "));
}
