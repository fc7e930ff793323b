#include "ui/editor/strip/StripController.h"

#include "design/PrototypeSpring.h"
#include "edit/EditPlanJson.h"
#include "platform/tasks/FreedMemory.h"
#include "ui/editor/strip/FilmGeometry.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace Surfaces
{

using Grab = EditorModel::Grab;

StripController::StripController(QObject* parent)
    : QObject(parent)
{
    connect(&frames_, &StripFrames::changed, this, &StripController::filmChanged);
    connect(&levels_, &StripLevels::changed, this, &StripController::filmChanged);
    connect(&frames_, &StripFrames::changed, this, &StripController::readingLanded);
    connect(&levels_, &StripLevels::changed, this, &StripController::readingLanded);
    // A moment after the last landing, so that a run of requests (a resize) gives back once.
    giveBack_.setSingleShot(true);
    giveBack_.setInterval(kGiveBackAfterMs);
    connect(&giveBack_, &QTimer::timeout, this, [] { platform::tasks::giveBackFreedMemory(); });
}

void StripController::readingLanded()
{
    if (!readingsSinceGiveBack_ || frames_.batchesUnderWay() > 0 || levels_.readingsUnderWay() > 0)
        return;
    readingsSinceGiveBack_ = false;
    giveBack_.start();
}

StripController::~StripController() = default;

void StripController::setEditor(QObject* editor)
{
    auto* model = qobject_cast<EditorModel*>(editor);
    if (model == editor_)
        return;
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    press_.reset();
    clipDX_ = 0;
    editor_ = model;
    if (model) {
        connections_ << connect(model, &EditorModel::changed, this, &StripController::update)
                     << connect(model, &EditorModel::selectionChanged, this, &StripController::update)
                     << connect(
                            &model->player(), &KivoPlayer4::rawTimeChanged, this, &StripController::playheadChanged);
    }
    emit editorChanged();
    update();
}

void StripController::setStripWidth(double width)
{
    if (width == width_)
        return;
    width_ = width;
    emit stripWidthChanged();
    update();
}

int StripController::rows(const QList<StripObject>& objects, std::span<const KivoClip> clips, double rawDuration)
{
    return RailPills::rowCount(RailPills::pills(objects, StripLayout(clips, rawDuration, kNominalWidth)));
}

std::pair<StripLayout, std::vector<QUuid>> StripController::provisional(const StripLayout& layout,
    const std::vector<KivoClip>& clips, double rawDuration, double width, std::optional<QUuid> moving, double clipDX)
{
    std::vector<QUuid> ids;
    for (const KivoClip& c : clips)
        ids.push_back(c.id);
    if (!moving)
        return { layout, ids };
    const auto spans = layout.clipSpans();
    const auto span = std::find_if(spans.begin(), spans.end(), [&](const auto& s) { return s.clipID == *moving; });
    const auto entry = std::find_if(clips.begin(), clips.end(), [&](const KivoClip& c) { return c.id == *moving; });
    if (span == spans.end() || entry == clips.end())
        return { layout, ids };
    const double centre = (span->x0 + span->x1) * 0.5;
    const int index = layout.dropIndex(*moving, centre + clipDX);
    std::vector<KivoClip> reordered = clips;
    const KivoClip moved = *entry;
    reordered.erase(reordered.begin() + (entry - clips.begin()));
    reordered.insert(reordered.begin() + std::min<size_t>(size_t(std::max(index, 0)), reordered.size()), moved);
    ids.clear();
    for (const KivoClip& c : reordered)
        ids.push_back(c.id);
    return { StripLayout(reordered, rawDuration, width), ids };
}

std::optional<QUuid> StripController::movingClip() const
{
    if (press_ && press_->kind == Press::Kind::clip && press_->grab == Grab::body && press_->moved)
        return press_->clip;
    return std::nullopt;
}

void StripController::update()
{
    if (!editor_) {
        // No kivo is shown: its film's pictures are not kept for one.
        if (frames_.movieURL())
            frames_.clear();
        clips_.clear();
        layout_ = filmLayout_ = StripLayout();
        pills_.clear();
        order_.clear();
        pillRows_.set({});
        groupRows_.set({});
        emit layoutChanged();
        emit pillsChanged();
        emit groupsChanged();
        emit playheadChanged();
        emit filmChanged();
        return;
    }
    const KivoDocument& document = editor_->document();
    const double duration = document.duration();
    clips_ = document.edits().plan.resolvedClips(duration);
    const QList<StripObject> objects = editor_->stripObjects();

    outerHeight_
        = std::max(rows(objects, clips_, duration), 1) * Rail::kRowPitch + kRailMargin + kRailToFilm + Film::kRowHeight;
    layout_ = StripLayout(clips_, duration, width_);
    pills_ = RailPills::pills(objects, layout_);
    railH_ = std::max(RailPills::rowCount(pills_), 1) * Rail::kRowPitch + kRailMargin;
    auto [film, order] = provisional(layout_, clips_, duration, width_, movingClip(), clipDX_);
    const bool reordered = !order_.empty() && order != order_;
    filmLayout_ = std::move(film);
    order_ = std::move(order);
    const auto moving = movingClip();
    const QString movingKey = moving ? planjson::uuidText(*moving) : QString();
    if (springing_ != (reordered || lettingGo_) || movingKey_ != movingKey) {
        springing_ = reordered || lettingGo_;
        movingKey_ = movingKey;
        emit springingChanged();
    }

    // Keys asked before are not generated again, so asking on every update costs little.
    frames_.request(Film::frameTimes(filmLayout_), document.movieURL());
    levels_.load(document.movieURL(), document.edits().voiceovers);
    if (frames_.batchesUnderWay() > 0 || levels_.readingsUnderWay() > 0) {
        readingsSinceGiveBack_ = true;
        giveBack_.stop();
    }

    pillRows_.set(pillList());
    groupRows_.set(groupList());
    emit layoutChanged();
    emit pillsChanged();
    emit groupsChanged();
    emit playheadChanged();
    emit filmChanged();
}

QVariantMap StripController::spring()
{
    return DampedSpring { 0.36, 0.62 }.qmlEasing();
}

QVariantMap StripController::pillMap(
    const RailPill& pill, const QString& label, const QString& accessibleLabel, bool selected, bool off)
{
    const StripObject& o = pill.object;
    const PillLook look = PillLook::of(o.kind, off);
    static const char* glyphs[] = { "zoomIn", "fast", "blurGrid", "mic", "scissors", "chevronLeft", "chevronRight" };
    return QVariantMap {
        { QStringLiteral("key"), pill.id() },
        { QStringLiteral("x"), pill.frame.x() },
        { QStringLiteral("y"), pill.frame.y() },
        { QStringLiteral("width"), pill.frame.width() },
        { QStringLiteral("height"), pill.frame.height() },
        { QStringLiteral("kind"), StripObject::rawValue(o.kind) },
        { QStringLiteral("label"), label },
        { QStringLiteral("accessibleLabel"), accessibleLabel },
        { QStringLiteral("help"), RailPills::helpText(o.kind) },
        { QStringLiteral("selected"), selected },
        { QStringLiteral("off"), off },
        { QStringLiteral("fill"), look.fill },
        { QStringLiteral("content"), look.content },
        { QStringLiteral("border"), look.border },
        { QStringLiteral("borderWidth"), look.borderWidth },
        { QStringLiteral("grip"), look.grip },
        { QStringLiteral("glyph"), QString::fromLatin1(glyphs[int(look.glyph)]) },
        { QStringLiteral("glyphSize"), look.glyphSize },
        { QStringLiteral("glyphStroke"), look.glyphStroke },
    };
}

QVariantList StripController::pillList() const
{
    QVariantList out;
    if (!editor_)
        return out;
    const auto& selection = editor_->selection();
    const bool deadAirOn = deadAir();
    for (const RailPill& pill : pills_) {
        const StripObject& o = pill.object;
        const bool selected = selection && selection->id == o.id && selection->kind == o.kind;
        const bool off = o.kind == StripObject::Kind::skip && !deadAirOn;
        out.append(pillMap(pill, editor_->label(o), editor_->accessibilityLabel(o), selected, off));
    }
    return out;
}

QVariantList StripController::groupList() const
{
    QVariantList out;
    const auto groups = filmLayout_.groups();
    const auto moving = movingClip();
    for (size_t i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        const double origin = g.spans.empty() ? 0 : g.spans.front().x0;
        const bool isMoving = moving && *moving == g.clipID;
        out.append(QVariantMap {
            { QStringLiteral("index"), int(i) },
            { QStringLiteral("key"), planjson::uuidText(g.clipID) },
            { QStringLiteral("x"), origin + (isMoving ? clipDX_ : 0) },
            { QStringLiteral("width"), g.x1() - origin },
            { QStringLiteral("first"), i == 0 },
            { QStringLiteral("last"), i + 1 == groups.size() },
            { QStringLiteral("z"), isMoving ? 2 : 0 },
            { QStringLiteral("moving"), isMoving },
        });
    }
    return out;
}

QVariantList StripController::trimStrips() const
{
    const auto kept = filmLayout_.keptRange();
    std::vector<StripLayout::Range> shifted;
    for (const auto& gap : Film::gaps(filmLayout_))
        shifted.push_back({ gap.lower - kept.lower, gap.upper - kept.lower });
    QVariantList out;
    for (const auto& strip : TrimFrame::strips(kept.upper - kept.lower, shifted))
        out.append(QVariantMap {
            { QStringLiteral("x"), strip.lower }, { QStringLiteral("width"), strip.upper - strip.lower } });
    return out;
}

bool StripController::trimVisible() const
{
    return !movingClip();
}

namespace
{
std::optional<StripLayout::Span> spanOf(const StripLayout& layout, const QUuid& id)
{
    for (const auto& s : layout.spans)
        if (s.isClip() && s.clipID == id)
            return s;
    return std::nullopt;
}
} // namespace

bool StripController::ringVisible() const
{
    if (!editor_ || filmLayout_.groups().size() < 2)
        return false;
    const auto clip = editor_->selectedClip();
    return clip && spanOf(filmLayout_, clip->id);
}

double StripController::ringX() const
{
    const auto clip = editor_ ? editor_->selectedClip() : std::nullopt;
    const auto span = clip ? spanOf(filmLayout_, clip->id) : std::nullopt;
    if (!span)
        return 0;
    const auto moving = movingClip();
    return span->x0 + (moving && *moving == clip->id ? clipDX_ : 0);
}

double StripController::ringWidth() const
{
    const auto clip = editor_ ? editor_->selectedClip() : std::nullopt;
    const auto span = clip ? spanOf(filmLayout_, clip->id) : std::nullopt;
    return span ? span->x1 - span->x0 : 0;
}

double StripController::playheadX() const
{
    return editor_ ? layout_.xNearest(editor_->player().rawTime()) : 0;
}

std::optional<StripLayout::Group> StripController::group(int index) const
{
    const auto groups = filmLayout_.groups();
    if (index < 0 || size_t(index) >= groups.size())
        return std::nullopt;
    return groups[size_t(index)];
}

bool StripController::deadAir() const
{
    return editor_ && editor_->document().edits().look.deadAir;
}

StripController::Press StripController::begin(QPointF p)
{
    KivoPlayer4& player = editor_->player();
    Press press;
    press.wasPlaying = player.isPlaying();
    press.startX = p.x();
    press.scale = layout_.scale;

    if (p.y() < railH_) {
        if (const auto hit = RailPills::hit(pills_, p)) {
            press.kind = Press::Kind::object;
            press.object = hit->pill.object;
            press.grab = hit->grab;
            press.x0 = hit->pill.frame.left();
            press.x1 = hit->pill.frame.right();
            return press;
        }
    } else {
        const auto kept = layout_.keptRange();
        if (p.x() >= kept.lower - kTrimOutside && p.x() <= kept.lower + kTrimInside) {
            press.kind = Press::Kind::trimStart;
            return press;
        }
        if (p.x() >= kept.upper - kTrimInside && p.x() <= kept.upper + kTrimOutside) {
            press.kind = Press::Kind::trimEnd;
            return press;
        }
        const auto selected = editor_->selectedClip();
        const auto span = selected ? spanOf(layout_, selected->id) : std::nullopt;
        if (span && span->x0 <= p.x() && p.x() <= span->x1) {
            const Grab grab = p.x() <= span->x0 + kClipEndGrab ? Grab::start
                : p.x() >= span->x1 - kClipEndGrab             ? Grab::end
                                                               : Grab::body;
            press.clip = span->clipID;
            if (layout_.clipSpans().size() >= 2 || grab != Grab::body) {
                press.kind = Press::Kind::clip;
                press.grab = grab;
            } else {
                // The only clip cannot move: its body scrubs.
                press.kind = Press::Kind::scrub;
                player.pause();
                player.seek(layout_.raw(p.x()));
            }
            return press;
        }
    }
    editor_->select(std::optional<StripObject>());
    player.pause();
    player.seek(layout_.raw(p.x()));
    press.kind = Press::Kind::scrub;
    press.clip = p.y() >= filmY() ? layout_.clip(p.x()) : std::nullopt;
    return press;
}

void StripController::startGesture(Press& press)
{
    switch (press.kind) {
    case Press::Kind::object:
        editor_->beginDrag(press.object, press.grab);
        break;
    case Press::Kind::clip:
        if (press.clip)
            editor_->beginClipDrag(*press.clip, press.grab);
        break;
    case Press::Kind::scrub:
        break;
    case Press::Kind::trimStart:
    case Press::Kind::trimEnd:
        editor_->player().pause();
        editor_->document().beginGesture();
        break;
    }
}

bool StripController::onHandleBeyond(QPointF p) const
{
    if (p.y() < railH_ || p.y() > filmY() + 60 + kHandleBelow)
        return false;
    const auto kept = layout_.keptRange();
    return (p.x() >= kept.lower - kTrimOutside && p.x() <= kept.lower + kTrimInside)
        || (p.x() >= kept.upper - kTrimInside && p.x() <= kept.upper + kTrimOutside);
}

bool StripController::pressAt(double x, double y)
{
    if (!editor_ || press_)
        return false;
    const QPointF p(x, y);
    if ((x < 0 || x > width_ || y > filmY() + 60) && !onHandleBeyond(p))
        return false;
    press_ = begin(p);
    moveTo(x, y);
    return true;
}

void StripController::moveTo(double x, double y)
{
    Q_UNUSED(y);
    if (!editor_ || !press_)
        return;
    Press& press = *press_;
    const double dx = x - press.startX;
    if (!press.moved) {
        if (std::abs(dx) >= kDragThreshold) {
            press.moved = true;
            startGesture(press);
            if (!press_ || !editor_)
                return;
        } else if (press.kind != Press::Kind::scrub) {
            return;
        }
    }
    KivoPlayer4& player = editor_->player();
    KivoDocument& document = editor_->document();
    switch (press.kind) {
    case Press::Kind::object: {
        const double edgeX = press.grab == Grab::end ? press.x1 : press.x0;
        const double edgeTime = press.grab == Grab::end ? press.object.end : press.object.start;
        editor_->dragObject(layout_.raw(edgeX + dx) - edgeTime);
        break;
    }
    case Press::Kind::clip:
        if (press.grab == Grab::body) {
            clipDX_ = dx;
            update();
        } else {
            editor_->dragClipEnd(press.scale > 0 ? dx / press.scale : 0);
        }
        break;
    case Press::Kind::scrub:
        player.seek(layout_.raw(x));
        break;
    case Press::Kind::trimStart:
        document.setTrimIn(layout_.raw(x));
        player.seek(document.trimRange().lower);
        break;
    case Press::Kind::trimEnd: {
        document.setTrimOut(layout_.raw(x));
        const auto range = document.trimRange();
        player.seek(std::max(range.lower, range.upper - kInsideEnd));
        break;
    }
    }
}

void StripController::releaseAt(double x, double y)
{
    if (!editor_ || !press_)
        return;
    moveTo(x, y);
    if (!press_ || !editor_)
        return;
    const Press press = *press_;
    KivoPlayer4& player = editor_->player();
    KivoDocument& document = editor_->document();
    switch (press.kind) {
    case Press::Kind::object:
        if (press.moved)
            editor_->endDrag();
        else
            editor_->select(std::optional<StripObject>(press.object));
        break;
    case Press::Kind::clip:
        if (press.moved) {
            if (press.grab == Grab::body && press.clip) {
                if (const auto span = spanOf(layout_, *press.clip)) {
                    const int index = layout_.dropIndex(*press.clip, (span->x0 + span->x1) * 0.5 + clipDX_);
                    if (editor_->clipDrag && editor_->clipDrag->grab == Grab::body)
                        document.moveClip(editor_->clipDrag->id, index);
                }
            }
            editor_->clipDrag.reset();
            document.endGesture();
        } else {
            player.seek(layout_.raw(x));
        }
        break;
    case Press::Kind::scrub:
        if (!press.moved && press.clip && layout_.clipSpans().size() >= 2)
            editor_->select(*press.clip);
        if (press.wasPlaying)
            player.play();
        break;
    case Press::Kind::trimStart:
    case Press::Kind::trimEnd:
        if (press.moved)
            editor_->endDrag();
        break;
    }
    press_.reset();
    clipDX_ = 0;
    lettingGo_ = press.kind == Press::Kind::clip && press.grab == Grab::body && press.moved;
    update();
    lettingGo_ = false;
}

void StripController::doubleClickAt(double x, double y)
{
    if (!editor_ || y >= railH_ || x < 0 || x > width_ || RailPills::hit(pills_, QPointF(x, y)))
        return;
    editor_->addZoom(layout_.raw(x));
}

} // namespace Surfaces
