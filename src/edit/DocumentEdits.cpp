// The edit operations of KivoDocument. Each mutating operation ends in at most
// one change(), so it is one undo step (or part of the open gesture's step).

#include "edit/ClipTimeline.h"
#include "edit/KivoDocument.h"

#include <algorithm>
#include <cmath>

namespace
{

// Shortest span of a zoom, skip or blur; shortest clip after moving an end;
// shortest piece on either side of a cut; shortest new zoom or blur.
constexpr double kMinSpanSeconds = 0.3;
// Shortest kept range when trimming a kivo without a clip list.
constexpr double kMinTrimmedSeconds = 0.5;
// A trim this close to the recording's start or end is stored as no trim.
constexpr double kTrimEpsilonSeconds = 1e-6;
// A new zoom or blur starts at least this long before the end of its clip.
constexpr double kNewObjectLeadSeconds = 0.4;
constexpr double kNewZoomSeconds = 1.8;
constexpr double kNewZoomScale = 1.8;
constexpr double kNewBlurSeconds = 2.6;
// Smallest width and height of a blur region, unit coordinates.
constexpr double kMinBlurSize = 0.02;
// The rectangle of a new blur: 19/33, 236/825, 5/22, 14/165 of the picture.
constexpr double kNewBlurX = 0.5757575757575758;
constexpr double kNewBlurY = 0.28606060606060607;
constexpr double kNewBlurW = 0.22727272727272727;
constexpr double kNewBlurH = 0.08484848484848485;

const QString kSplitOffClip = QStringLiteral("Move the playhead onto a clip to cut it there.");
const QString kSplitAtEnd = QStringLiteral("Move the playhead away from the clip's ends to cut there.");
const QString kKeepOneClip = QStringLiteral("A kivo keeps at least one clip. Trim it with the yellow ends instead.");
const QString kPhoneShapeRefused = QStringLiteral("The device frame is for kivos recorded from a capture device. This "
                                                  "kivo came from your computer, so it keeps its shape.");

double clampCenter(double v)
{
    return std::isfinite(v) ? std::min(std::max(v, 0.0), 1.0) : 0.5;
}

double scaleFor(ZoomLevel level)
{
    switch (level) {
    case ZoomLevel::subtle:
        return 1.4;
    case ZoomLevel::standard:
        return 1.8;
    case ZoomLevel::close:
        return 2.4;
    }
    return 1.8;
}

// A skip whose start in milliseconds has no 64-bit integer form has no id and
// so matches none.
bool skipHasId(const SkipDecision& skip, const QString& id)
{
    const double ms = std::trunc(skip.span.start * 1000);
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!std::isfinite(ms) || ms <= -kTwoTo63 || ms >= kTwoTo63)
        return false;
    return skip.id() == id;
}

template <class List, class Id> auto firstWithId(List& list, const Id& id)
{
    return std::find_if(list.begin(), list.end(), [&](const auto& element) { return element.id == id; });
}

} // namespace

double KivoDocument::clampTime(double t) const
{
    return std::isfinite(t) ? std::min(std::max(t, 0.0), duration_) : 0.0;
}

RawRange KivoDocument::trimRange() const
{
    const EditPlan& plan = edits_.plan;
    if (plan.clips) {
        const auto clips = plan.resolvedClips(duration_);
        if (clips.empty())
            return { 0, 0 };
        double lower = clips.front().start;
        double upper = clips.front().end;
        for (const KivoClip& c : clips) {
            lower = std::min(lower, c.start);
            upper = std::max(upper, c.end);
        }
        return { lower, std::max(upper, lower) };
    }
    const double lower = std::min(duration_, std::max(0.0, plan.trimIn.value_or(0)));
    const double upper = std::min(duration_, std::max(lower, plan.trimOut.value_or(duration_)));
    return { lower, upper };
}

RawRange KivoDocument::clipRange(double at) const
{
    const auto clips = edits_.plan.resolvedClips(duration_);
    for (const KivoClip& c : clips) {
        if (c.start <= at && at < c.end)
            return { c.start, c.end };
    }
    if (!clips.empty())
        return { clips.front().start, clips.front().end };
    return trimRange();
}

RawRange KivoDocument::span(double a, double b) const
{
    const double lo = clampTime(a);
    const double hi = clampTime(b);
    const double start = std::min(lo, std::max(duration_ - kMinSpanSeconds, 0.0));
    const double end = std::max(hi, std::min(start + kMinSpanSeconds, duration_));
    return { start, end };
}

RawRange KivoDocument::timelineReach(const QUuid& id) const
{
    const ClipTimeline timeline(edits_.plan, duration_);
    const auto& pieces = timeline.pieces();
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].id == id) {
            const ClipTimeline::Range reach = timeline.reach(static_cast<int>(i));
            return { reach.lower, reach.upper };
        }
    }
    return { 0, duration_ };
}

void KivoDocument::changeClips(const std::vector<KivoClip>& clips)
{
    const auto sanitized = KivoClip::sanitized(clips, duration_);
    if (sanitized.empty())
        return;
    const double rawDuration = duration_;
    change([&](KivoEdits& e) {
        e.plan.clips = sanitized;
        e.plan.projectClips(rawDuration);
    });
}

void KivoDocument::setTrimIn(double t)
{
    if (edits_.plan.clips) {
        const auto clips = edits_.plan.resolvedClips(duration_);
        if (!clips.empty()) {
            setClipStart(clips.front().id, t);
            return;
        }
    }
    const double x = clampTime(t);
    const double v = std::min(x, std::max(trimRange().upper - kMinTrimmedSeconds, 0.0));
    change([&](KivoEdits& e) { e.plan.trimIn = v > kTrimEpsilonSeconds ? std::optional<double>(v) : std::nullopt; });
}

void KivoDocument::setTrimOut(double t)
{
    if (edits_.plan.clips) {
        const auto clips = edits_.plan.resolvedClips(duration_);
        if (!clips.empty()) {
            setClipEnd(clips.back().id, t);
            return;
        }
    }
    const double x = clampTime(t);
    const double v = std::max(x, std::min(trimRange().lower + kMinTrimmedSeconds, duration_));
    change([&](KivoEdits& e) {
        e.plan.trimOut = duration_ - v > kTrimEpsilonSeconds ? std::optional<double>(v) : std::nullopt;
    });
}

std::optional<KivoClip> KivoDocument::clip(const QUuid& id) const
{
    const auto clips = edits_.plan.resolvedClips(duration_);
    const auto found = firstWithId(clips, id);
    if (found == clips.end())
        return std::nullopt;
    return *found;
}

void KivoDocument::setClipStart(const QUuid& id, double t)
{
    if (!std::isfinite(t))
        return;
    auto clips = edits_.plan.resolvedClips(duration_);
    auto found = firstWithId(clips, id);
    if (found == clips.end())
        return;
    const double reached = std::max(t, timelineReach(id).lower);
    found->start = std::min(reached, found->end - kMinSpanSeconds);
    changeClips(clips);
}

void KivoDocument::setClipEnd(const QUuid& id, double t)
{
    if (!std::isfinite(t))
        return;
    auto clips = edits_.plan.resolvedClips(duration_);
    auto found = firstWithId(clips, id);
    if (found == clips.end())
        return;
    const double reached = std::min(t, timelineReach(id).upper);
    found->end = std::max(reached, found->start + kMinSpanSeconds);
    changeClips(clips);
}

KivoDocument::SplitResult KivoDocument::splitClip(double at)
{
    auto clips = edits_.plan.resolvedClips(duration_);
    auto found = clips.end();
    if (std::isfinite(at))
        found
            = std::find_if(clips.begin(), clips.end(), [&](const KivoClip& c) { return c.start <= at && at < c.end; });
    if (found == clips.end())
        return SplitResult::refused(kSplitOffClip);
    if (at - found->start < kMinSpanSeconds || found->end - at < kMinSpanSeconds)
        return SplitResult::refused(kSplitAtEnd);
    const QUuid right = QUuid::createUuid();
    const KivoClip rightClip { right, at, found->end };
    found->end = at;
    clips.insert(found + 1, rightClip);
    changeClips(clips);
    return SplitResult::split(right);
}

void KivoDocument::moveClip(const QUuid& id, qsizetype position)
{
    auto clips = edits_.plan.resolvedClips(duration_);
    auto found = firstWithId(clips, id);
    if (found != clips.end()) {
        const KivoClip moving = *found;
        clips.erase(found);
        const auto index = std::min<qsizetype>(std::max<qsizetype>(position, 0), qsizetype(clips.size()));
        clips.insert(clips.begin() + index, moving);
    }
    changeClips(clips);
}

std::optional<QString> KivoDocument::deleteClip(const QUuid& id)
{
    auto clips = edits_.plan.resolvedClips(duration_);
    if (firstWithId(clips, id) == clips.end())
        return std::nullopt;
    if (clips.size() < 2)
        return kKeepOneClip;
    std::erase_if(clips, [&](const KivoClip& c) { return c.id == id; });
    changeClips(clips);
    return std::nullopt;
}

std::optional<ZoomBlock> KivoDocument::zoom(const QUuid& id) const
{
    const auto& zooms = edits_.plan.zooms;
    const auto found = firstWithId(zooms, id);
    if (found == zooms.end())
        return std::nullopt;
    return *found;
}

// Where a new zoom or blur starts: at the playhead, inside the clip under it,
// and far enough before the clip's end when the clip is long enough.
double KivoDocument::startInClip(double at, RawRange& clipAt) const
{
    const RawRange r1 = clipRange(at);
    const double t0 = std::isfinite(at) ? at : r1.lower;
    const double start = std::min(std::max(t0, r1.lower), std::max(r1.upper - kNewObjectLeadSeconds, r1.lower));
    clipAt = clipRange(start);
    return start;
}

QUuid KivoDocument::addZoom(double at, QPointF center)
{
    RawRange r2;
    const double start = startInClip(at, r2);
    const double end
        = std::max(std::min(start + kNewZoomSeconds, r2.upper), std::min(start + kMinSpanSeconds, duration_));
    ZoomBlock zoom;
    zoom.id = QUuid::createUuid();
    zoom.start = start;
    zoom.end = end;
    zoom.centerX = clampCenter(center.x());
    zoom.centerY = clampCenter(center.y());
    zoom.scale = kNewZoomScale;
    zoom.origin = ZoomBlock::Origin::mark();
    change([&](KivoEdits& e) { e.plan.zooms.push_back(zoom); });
    return zoom.id;
}

void KivoDocument::moveZoom(const QUuid& id, double toStart, const std::function<QPointF(double)>& followAt)
{
    const auto current = zoom(id);
    if (!current)
        return;
    const double length = current->end - current->start;
    const double t0 = std::isfinite(toStart) ? toStart : current->start;
    const double start = std::min(std::max(t0, 0.0), std::max(duration_ - length, 0.0));
    const bool aimed = edits_.aimedZooms.contains(id);
    change([&](KivoEdits& e) {
        auto found = firstWithId(e.plan.zooms, id);
        found->start = start;
        found->end = start + length;
        if (followAt && !aimed) {
            const QPointF p = followAt(start + length * 0.5);
            found->centerX = clampCenter(p.x());
            found->centerY = clampCenter(p.y());
        }
    });
}

void KivoDocument::setZoomSpan(const QUuid& id, double start, double end)
{
    const RawRange s = span(start, end);
    change([&](KivoEdits& e) {
        auto found = firstWithId(e.plan.zooms, id);
        if (found == e.plan.zooms.end())
            return;
        found->start = s.lower;
        found->end = s.upper;
    });
}

void KivoDocument::aimZoom(const QUuid& id, double x, double y)
{
    change([&](KivoEdits& e) {
        auto found = firstWithId(e.plan.zooms, id);
        if (found == e.plan.zooms.end())
            return;
        found->centerX = clampCenter(x);
        found->centerY = clampCenter(y);
        e.aimedZooms.insert(id);
    });
}

void KivoDocument::setZoomLevel(const QUuid& id, ZoomLevel level)
{
    change([&](KivoEdits& e) {
        auto found = firstWithId(e.plan.zooms, id);
        if (found != e.plan.zooms.end())
            found->scale = scaleFor(level);
    });
}

void KivoDocument::removeZoom(const QUuid& id)
{
    change([&](KivoEdits& e) {
        std::erase_if(e.plan.zooms, [&](const ZoomBlock& z) { return z.id == id; });
        e.aimedZooms.remove(id);
    });
}

std::optional<SkipDecision> KivoDocument::skip(const QString& id) const
{
    for (const SkipDecision& s : edits_.plan.skips) {
        if (skipHasId(s, id))
            return s;
    }
    return std::nullopt;
}

void KivoDocument::setPauseSpeed(const QString& id, PauseSpeed speed)
{
    change([&](KivoEdits& e) {
        auto found = std::find_if(
            e.plan.skips.begin(), e.plan.skips.end(), [&](const SkipDecision& s) { return skipHasId(s, id); });
        if (found == e.plan.skips.end())
            return;
        switch (speed) {
        case PauseSpeed::x2:
            found->rate = 2;
            found->keep = false;
            break;
        case PauseSpeed::x4:
            found->rate = 4;
            found->keep = false;
            break;
        case PauseSpeed::x8:
            found->rate = 8;
            found->keep = false;
            break;
        case PauseSpeed::fullSpeed:
            found->keep = true;
            break;
        }
    });
}

std::optional<QString> KivoDocument::setPauseSpan(const QString& id, double start, double end)
{
    if (!skip(id))
        return std::nullopt;
    const RawRange s = span(start, end);
    change([&](KivoEdits& e) {
        auto found = std::find_if(
            e.plan.skips.begin(), e.plan.skips.end(), [&](const SkipDecision& d) { return skipHasId(d, id); });
        found->span = IdleSpan { s.lower, s.upper };
    });
    SkipDecision moved;
    moved.span = IdleSpan { s.lower, s.upper };
    return moved.id();
}

std::optional<MaskRegion> KivoDocument::blur(const QUuid& id) const
{
    const auto& masks = edits_.plan.masks;
    const auto found = firstWithId(masks, id);
    if (found == masks.end())
        return std::nullopt;
    return *found;
}

QUuid KivoDocument::addBlur(double at)
{
    RawRange r2;
    const double start = startInClip(at, r2);
    const double end
        = std::max(std::min(start + kNewBlurSeconds, r2.upper), std::min(start + kMinSpanSeconds, duration_));
    MaskRegion region;
    region.id = QUuid::createUuid();
    region.x = kNewBlurX;
    region.y = kNewBlurY;
    region.w = kNewBlurW;
    region.h = kNewBlurH;
    region.start = start;
    region.end = end;
    region.style = MaskRegion::Style::blur;
    change([&](KivoEdits& e) { e.plan.masks.push_back(region); });
    return region.id;
}

void KivoDocument::moveBlur(const QUuid& id, double x, double y)
{
    change([&](KivoEdits& e) {
        auto found = firstWithId(e.plan.masks, id);
        if (found == e.plan.masks.end())
            return;
        // The region's centre stays inside the picture.
        if (std::isfinite(x))
            found->x = std::min(std::max(x, -found->w / 2), 1 - found->w / 2);
        if (std::isfinite(y))
            found->y = std::min(std::max(y, -found->h / 2), 1 - found->h / 2);
    });
}

void KivoDocument::resizeBlur(const QUuid& id, double w, double h)
{
    change([&](KivoEdits& e) {
        auto found = firstWithId(e.plan.masks, id);
        if (found == e.plan.masks.end())
            return;
        if (std::isfinite(w))
            found->w = std::min(std::max(w, kMinBlurSize), std::max(1 - found->x, kMinBlurSize));
        if (std::isfinite(h))
            found->h = std::min(std::max(h, kMinBlurSize), std::max(1 - found->y, kMinBlurSize));
    });
}

void KivoDocument::setBlurSpan(const QUuid& id, double start, double end)
{
    const RawRange s = span(start, end);
    change([&](KivoEdits& e) {
        auto found = firstWithId(e.plan.masks, id);
        if (found == e.plan.masks.end())
            return;
        found->start = s.lower;
        found->end = s.upper;
    });
}

void KivoDocument::removeBlur(const QUuid& id)
{
    change([&](KivoEdits& e) { std::erase_if(e.plan.masks, [&](const MaskRegion& m) { return m.id == id; }); });
}

bool KivoDocument::addVoiceover(const Voiceover& voiceover)
{
    if (!voiceover.isUsable())
        return false;
    change([&](KivoEdits& e) { e.voiceovers.append(voiceover); });
    return true;
}

void KivoDocument::moveVoiceover(const QUuid& id, double toStart)
{
    const double t0 = std::isfinite(toStart) ? toStart : 0.0;
    change([&](KivoEdits& e) {
        auto found = firstWithId(e.voiceovers, id);
        if (found == e.voiceovers.end())
            return;
        found->start = std::min(std::max(t0, 0.0), std::max(duration_ - std::min(duration_, found->duration), 0.0));
    });
}

void KivoDocument::removeVoiceover(const QUuid& id)
{
    change([&](KivoEdits& e) { e.voiceovers.removeIf([&](const Voiceover& v) { return v.id == id; }); });
}

void KivoDocument::setLook(const std::function<void(KivoLook&)>& mutation)
{
    KivoLook look = edits_.look;
    mutation(look);
    if (look.shape == KivoLook::Shape::iPhone && !isPhoneKivo_)
        look.shape = edits_.look.shape;
    if (!edits_.captionsFile)
        look.captions = false;
    change([&](KivoEdits& e) { e.look = look; });
}

std::optional<QString> KivoDocument::setShape(KivoLook::Shape shape)
{
    if (shape == KivoLook::Shape::iPhone && !isPhoneKivo_)
        return kPhoneShapeRefused;
    setLook([&](KivoLook& look) { look.shape = shape; });
    return std::nullopt;
}

void KivoDocument::applyLook(const KivoLook& look)
{
    KivoLook applied = look;
    if (isPhoneKivo_)
        applied.shape = edits_.look.shape;
    applied = applied.fitted(isPhoneKivo_, edits_.captionsFile.has_value());
    change([&](KivoEdits& e) { e.look = applied; });
}

void KivoDocument::setCaptionsFile(const std::optional<QString>& name)
{
    change([&](KivoEdits& e) {
        e.captionsFile = name;
        if (!name)
            e.look.captions = false;
    });
}
