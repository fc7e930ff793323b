// kivo-test-needs: display pulse
// The strip in a real Qt Quick window over a fixture kivo (Xvfb, Mesa's software
// OpenGL), driven by real mouse input through xdotool: trimming an end, trimming and
// reordering a clip, dragging a pill and scrubbing, each one undo step with the
// document and the preview following; and its reference pictures in
// tests/ui/editor/strip/references (KIVO_WRITE_REFERENCES=1 redraws them; look at each
// one before committing it).

#include "StripStage.h"

#include "design/PrototypeSpring.h"
#include "platform/tasks/FreedMemory.h"

#include "support/ReferencePicture.h"
#include "support/SteppedAnimations.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QJSValue>
#include <QQmlComponent>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using namespace strip_test;

namespace
{

const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

// The items under `item` whose object names start with `prefix`, by their entry's key.
std::map<QString, QQuickItem*> itemsByKey(QQuickItem* item, const QString& prefix)
{
    std::map<QString, QQuickItem*> out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->objectName().startsWith(prefix))
            out[at->property("entry").toMap().value(QStringLiteral("key")).toString()] = at;
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(item);
    return out;
}

} // namespace

TEST(StripView, ShowsEveryKindOfPill)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    // Zoom, dead air, blur and voiceover, each on the rail.
    QStringList kinds;
    for (const QVariant& pill : stage.strip->pillList())
        kinds << pill.toMap().value(QStringLiteral("kind")).toString();
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList { "blur", "skip", "voiceover", "zoom" }));
    ASSERT_EQ(stage.strip->layout().clipSpans().size(), 2u);
    EXPECT_TRUE(stage.strip->frames().imageCount() > 0
        || kivo::test::waitUntil([&] { return stage.strip->frames().imageCount() > 0; }, 60000));
    // The zoom selected: its ring.
    for (const StripObject& o : stage.model->stripObjects())
        if (o.kind == StripObject::Kind::zoom)
            stage.model->select(o);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "strip-every-pill", stage.settled()));
}

// To a screen reader each pill is one button, labelled as a whole, with no elements of its
// own inside, selectable and selected when it is.
TEST(StripView, EachPillIsOneAccessibleButton)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    std::optional<StripObject> zoom;
    for (const StripObject& o : stage.model->stripObjects())
        if (o.kind == StripObject::Kind::zoom)
            zoom = o;
    ASSERT_TRUE(zoom);
    stage.model->select(*zoom);
    stage.settled();
    int pills = 0;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->objectName().startsWith(QStringLiteral("pill-"))) {
            ++pills;
            QVariant pill = item->property("pill");
            if (pill.metaType() == QMetaType::fromType<QJSValue>())
                pill = pill.value<QJSValue>().toVariant();
            const QVariantMap entry = pill.toMap();
            SCOPED_TRACE(entry.value(QStringLiteral("label")).toString().toStdString());
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
            ASSERT_TRUE(element);
            EXPECT_EQ(element->role(), QAccessible::Button);
            EXPECT_EQ(element->text(QAccessible::Name), entry.value(QStringLiteral("accessibleLabel")).toString());
            EXPECT_EQ(element->childCount(), 0);
            EXPECT_TRUE(element->state().selectable);
            EXPECT_EQ(bool(element->state().selected), entry.value(QStringLiteral("selected")).toBool());
            return;
        }
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    visit(stage.view);
    EXPECT_EQ(pills, 4);
}

TEST(PillView, EveryKindOnOffSelectedAndNarrow)
{
    // Each kind in a row of its own: on, off, selected, and narrower than its content.
    QQmlEngine engine;
    StripViewModule::prepare(engine);
    QQuickWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setColor(QColor(31, 31, 34));
    window.resize(470, 5 * 30 + 12);
    window.setPosition(0, 0);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Kivo.Strip\nItem { property var pills: []\n"
                      " Repeater { model: parent.pills; PillView { required property var modelData; pill: modelData;"
                      " x: modelData.x; y: modelData.y } } }",
        QUrl(QStringLiteral("qrc:/strip-test/PillRow.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* row = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(row) << component.errorString().toStdString();
    using K = StripObject::Kind;
    struct Kind {
        K kind;
        const char* label;
    };
    QVariantList pills;
    int y = 8;
    for (const Kind k : { Kind { K::zoom, "2\u00D7" }, { K::skip, "4\u00D7" }, { K::clip, "Clip 2" },
             { K::blur, "Blur" }, { K::voiceover, "Voice <b>1</b>" } }) {
        const QString label = QString::fromUtf8(k.label);
        const StripObject o { k.kind, QStringLiteral("X"), 0, 1, 0 };
        pills << StripController::pillMap({ o, QRectF(10, y, 120, 20), 0 }, label, label, false, false)
              << StripController::pillMap({ o, QRectF(140, y, 120, 20), 0 }, label, label, false, true)
              << StripController::pillMap({ o, QRectF(270, y, 120, 20), 0 }, label, label, true, false)
              << StripController::pillMap({ o, QRectF(410, y, 30, 20), 0 }, label, label, false, false);
        y += 30;
    }
    row->setProperty("pills", pills);
    row->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return window.isExposed(); }, kEventCeiling));
    QImage last;
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] {
            QElapsedTimer pause;
            pause.start();
            kivo::test::waitUntil([&] { return pause.elapsed() >= 150; }, 1000);
            const QImage now = window.grabWindow();
            const bool same = now == last;
            last = now;
            return same;
        },
        kEventCeiling));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "pills-every-kind", last));
}

TEST(StripView, DeadAirSwitchedOffDrawsItsPillAsAnOutline)
{
    StripStage stage(false);
    ASSERT_TRUE(stage.strip);
    // The second clip selected: the ring with its grips.
    stage.model->select(stage.clipSpan(1).clipID);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "strip-dead-air-off", stage.settled()));
}

TEST(StripView, TrimmingTheStartIsOneUndoStep)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    stage.settled();
    const KivoEdits before = stage.document->edits();
    const double lower = stage.document->trimRange().lower;
    const double keptX = stage.strip->layout().keptRange().lower;
    stage.drag({ keptX, stage.filmMiddle() }, { keptX + 60, stage.filmMiddle() });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !stage.strip->press(); }));
    const double trimmed = stage.document->trimRange().lower;
    EXPECT_GT(trimmed, lower + 0.3);
    EXPECT_NEAR(stage.model->player().rawTime(), trimmed, kSeekStep); // the playhead at the new start
    EXPECT_FALSE(stage.model->player().isPlaying());
    EXPECT_TRUE(stage.previewFollows());
    stage.document->undo();
    EXPECT_EQ(stage.document->edits(), before);
    EXPECT_TRUE(stage.previewFollows());
}

TEST(StripView, TrimmingTheEndLeavesThePlayheadJustInside)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    stage.settled();
    const KivoEdits before = stage.document->edits();
    const double upper = stage.document->trimRange().upper;
    const double keptX = stage.strip->layout().keptRange().upper;
    stage.drag({ keptX + 2, stage.filmMiddle() }, { keptX - 50, stage.filmMiddle() });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !stage.strip->press(); }));
    const auto range = stage.document->trimRange();
    EXPECT_LT(range.upper, upper - 0.3);
    EXPECT_NEAR(stage.model->player().rawTime(), range.upper - StripController::kInsideEnd, kSeekStep);
    EXPECT_TRUE(stage.previewFollows());
    stage.document->undo();
    EXPECT_EQ(stage.document->edits(), before);
}

// An untrimmed kivo's yellow ends are drawn just beyond the strip's sides, reaching a
// little below the film: a real press anywhere on them, then a drag inwards, trims.
TEST(StripView, TheEndsOfAnUntrimmedKivoTrimWhereverTheyAreDrawn)
{
    StripStage stage(true, false);
    ASSERT_TRUE(stage.strip);
    stage.settled();
    const auto kept = stage.strip->layout().keptRange();
    ASSERT_NEAR(kept.lower, 0, 0.5);
    ASSERT_NEAR(kept.upper, kWidth, 0.5);
    const double below = stage.strip->filmY() + 60 + 3;
    struct Row {
        const char* name;
        bool end;
        double x; // from the kept edge, outwards
        double y;
    };
    const Row rows[] {
        { "end, at the frame", true, 2, stage.filmMiddle() },
        { "end, the handle's middle", true, 7, stage.filmMiddle() },
        { "end, the handle's outer edge", true, 12, stage.filmMiddle() },
        { "end, the handle's foot below the film", true, 7, below },
        { "start, at the frame", false, 2, stage.filmMiddle() },
        { "start, the handle's middle", false, 7, stage.filmMiddle() },
        { "start, the handle's outer edge", false, 12, stage.filmMiddle() },
        { "start, the handle's foot below the film", false, 7, below },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KivoEdits before = stage.document->edits();
        const double x = row.end ? kept.upper + row.x : kept.lower - row.x;
        const double inwards = row.end ? -60 : 60;
        stage.drag({ x, row.y }, { x + inwards, stage.filmMiddle() });
        ASSERT_TRUE(kivo::test::waitUntil([&] { return !stage.strip->press(); }));
        const auto range = stage.document->trimRange();
        if (row.end) {
            EXPECT_LT(range.upper, stage.document->duration() - 0.3);
            EXPECT_NEAR(range.lower, 0, 1e-9);
        } else {
            EXPECT_GT(range.lower, 0.3);
            EXPECT_NEAR(range.upper, stage.document->duration(), 1e-9);
        }
        stage.document->undo();
        EXPECT_EQ(stage.document->edits(), before);
        ASSERT_TRUE(
            kivo::test::waitUntil([&] { return std::abs(stage.strip->layout().keptRange().upper - kWidth) < 0.5; }));
    }
}

TEST(StripView, TrimmingAndReorderingAClip)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    stage.settled();
    const std::vector<QUuid> original = stage.order();
    ASSERT_EQ(original.size(), 2u);

    // A click on the second clip selects it and moves the playhead to the time clicked;
    // a click on the selected clip moves the playhead as well.
    const auto second = stage.clipSpan(1);
    const double clickX = std::round(second.x0 + (second.x1 - second.x0) / 3);
    stage.click(clickX, stage.filmMiddle());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.model->selectedClip().has_value(); }));
    EXPECT_EQ(stage.model->selectedClip()->id, second.clipID);
    EXPECT_NEAR(stage.model->player().rawTime(), stage.strip->layout().raw(clickX), kSeekStep);
    const double againX = std::round(second.x0 + (second.x1 - second.x0) * 2 / 3);
    stage.click(againX, stage.filmMiddle());
    EXPECT_NEAR(stage.model->player().rawTime(), stage.strip->layout().raw(againX), kSeekStep);
    EXPECT_EQ(stage.model->selectedClip()->id, second.clipID);

    // Its start dragged right: the clip is trimmed in one step.
    const KivoEdits beforeTrim = stage.document->edits();
    const double start = stage.document->clip(second.clipID)->start;
    stage.drag({ second.x0 + 3, stage.filmMiddle() }, { second.x0 + 43, stage.filmMiddle() });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !stage.strip->press(); }));
    const double trimmed = stage.document->clip(second.clipID)->start;
    EXPECT_NEAR(trimmed - start, 40 / stage.strip->layout().scale, 0.05);
    EXPECT_NEAR(stage.model->player().rawTime(), trimmed, kSeekStep);
    EXPECT_FALSE(stage.model->clipDrag);
    EXPECT_TRUE(stage.previewFollows());
    stage.document->undo();
    EXPECT_EQ(stage.document->edits(), beforeTrim);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.model->selectedClip().has_value(); }));

    // Its body dragged left past the first clip's middle: the clips swap in one step,
    // with the playhead hidden while the clip moves.
    const KivoEdits beforeMove = stage.document->edits();
    const auto moving = stage.clipSpan(1);
    const auto first = stage.clipSpan(0);
    const double y = stage.filmMiddle();
    stage.moveTo((moving.x0 + moving.x1) / 2, y);
    stage.down();
    bool hidden = false;
    for (int i = 1; i <= 8; ++i) {
        const double x
            = (moving.x0 + moving.x1) / 2 + ((first.x0 + first.x1) / 2 - 30 - (moving.x0 + moving.x1) / 2) * i / 8;
        stage.moveTo(x, y);
        hidden = hidden || !stage.strip->playheadVisible();
    }
    EXPECT_TRUE(hidden);
    EXPECT_NE(stage.strip->order(), original); // the film already shows the new order
    EXPECT_EQ(stage.order(), original); // the document only on release
    stage.up();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !stage.strip->press(); }));
    EXPECT_TRUE(stage.strip->playheadVisible());
    EXPECT_EQ(stage.order(), (std::vector<QUuid> { original[1], original[0] }));
    EXPECT_TRUE(stage.previewFollows());
    stage.document->undo();
    EXPECT_EQ(stage.document->edits(), beforeMove);
    EXPECT_EQ(stage.order(), original);
}

TEST(StripView, DraggingAPillMovesItsObjectInOneStep)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    stage.settled();
    RailPill zoom;
    for (const RailPill& p : stage.strip->pills())
        if (p.object.kind == StripObject::Kind::zoom)
            zoom = p;
    ASSERT_EQ(zoom.object.kind, StripObject::Kind::zoom);
    const KivoEdits before = stage.document->edits();
    const QPointF middle = zoom.frame.center();
    stage.drag(middle, middle + QPointF(50, 0));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !stage.strip->press(); }));
    const auto moved = stage.document->zoom(*parsedUuid(zoom.object.id));
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->start - zoom.object.start, 50 / stage.strip->layout().scale, 0.05);
    EXPECT_NEAR(moved->end - moved->start, zoom.object.end - zoom.object.start, 1e-9);
    EXPECT_EQ(stage.model->selectionID(), zoom.object.id);
    EXPECT_TRUE(stage.previewFollows());
    stage.document->undo();
    EXPECT_EQ(stage.document->edits(), before);

    // A click without travel only selects; a double click on empty rail adds a zoom there.
    stage.model->select(std::optional<StripObject>());
    stage.click(middle.x(), middle.y());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.model->hasSelection(); }));
    EXPECT_EQ(stage.document->edits(), before);
    const size_t zooms = stage.document->edits().plan.zooms.size();
    const double emptyX = stage.emptyRailX(stage.strip->layout().keptRange().lower + 2);
    stage.moveTo(emptyX, 10);
    stage.xdo({ QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
        QStringLiteral("60"), QStringLiteral("1") });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.document->edits().plan.zooms.size() == zooms + 1; }));
}

TEST(StripView, ScrubbingFollowsThePointerAndResumesPlayback)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    stage.settled();
    const KivoEdits before = stage.document->edits();
    const double railX = stage.emptyRailX(stage.strip->layout().keptRange().lower + 2);
    ASSERT_LT(railX + 40, stage.strip->layout().keptRange().upper);

    stage.model->player().play();
    ASSERT_TRUE(stage.model->player().isPlaying());
    stage.moveTo(railX, 8);
    stage.down();
    EXPECT_FALSE(stage.model->player().isPlaying());
    EXPECT_NEAR(stage.model->player().rawTime(), stage.strip->layout().raw(std::lround(railX)), kSeekStep);
    stage.moveTo(railX + 40, 8);
    EXPECT_NEAR(stage.model->player().rawTime(), stage.strip->layout().raw(std::lround(railX + 40)), kSeekStep);
    EXPECT_NEAR(stage.strip->playheadX(), std::lround(railX + 40), 0.5);
    stage.up();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.model->player().isPlaying(); }));
    EXPECT_FALSE(stage.model->hasSelection());
    EXPECT_EQ(stage.document->edits(), before); // a scrub changes nothing
    stage.model->player().pause();
}

// The strip's motion, read on an animation clock moved by hand: a new pill rises 6 points
// while it fades and grows in from half size on the strip's spring (0.36, 0.62); a pill
// pushed to another row slides there, and the strip grows, along (0.3, 1.2)(0.4, 1.0) over
// 0.3 s; while a clip is dragged the other clip springs to its new place, and on release
// the dragged one springs into its slot.
TEST(StripView, PillsAndClipsMoveOnTheStripsSpringAndCurve)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    stage.settled();
    const DampedSpring spring { 0.36, 0.62 };
    const int springMs = int(std::lround(spring.settlingSeconds() * 1000));
    QEasingCurve rowCurve(QEasingCurve::BezierSpline);
    rowCurve.addCubicBezierSegment(QPointF(0.3, 1.2), QPointF(0.4, 1.0), QPointF(1, 1));
    kivo::test::SteppedAnimations clock;

    {
        SCOPED_TRACE("a new pill and a pill pushed to the next row");
        const auto before = itemsByKey(stage.view, QStringLiteral("pill-"));
        QQuickItem* content = stage.view->findChild<QQuickItem*>(QStringLiteral("stripContent"));
        ASSERT_TRUE(content);
        const double fromHeight = content->height();
        std::map<QString, double> fromY;
        for (const auto& [key, pill] : before)
            fromY[key] = pill->y();
        // A zoom that starts before the first one and runs into it takes the top row and
        // pushes the first one down; a blur over both needs a row more.
        stage.document->addZoom(0.4, QPointF(0.5, 0.5));
        stage.document->addBlur(0.45);
        QCoreApplication::processEvents();
        const auto after = itemsByKey(stage.view, QStringLiteral("pill-"));
        ASSERT_EQ(after.size(), before.size() + 2);
        std::vector<QQuickItem*> added;
        for (const auto& [key, pill] : after)
            if (!before.count(key))
                added.push_back(pill);
        QQuickItem* pushed = nullptr;
        double pushedTo = 0;
        for (const auto& [key, pill] : before) {
            const double target = pill->property("entry").toMap().value(QStringLiteral("y")).toDouble();
            if (std::abs(target - fromY[key]) > 1) {
                pushed = pill;
                pushedTo = target;
            }
        }
        ASSERT_TRUE(pushed) << "no pill changed rows";
        const double pushedFrom = fromY[pushed->property("entry").toMap().value(QStringLiteral("key")).toString()];
        const double toHeight = stage.strip->filmY() + 60;
        ASSERT_GT(toHeight - fromHeight, 10) << "the strip grows by a row";
        // How far a pill stands below its place, read at its centre, which its scale does not move.
        const auto rise = [](QQuickItem* pill) {
            const QPointF centre(pill->width() / 2, pill->height() / 2);
            return pill->mapToItem(pill->parentItem(), centre).y() - (pill->y() + centre.y());
        };

        // Early on, while the spring is still well short of 1.
        const int early = springMs / 16;
        clock.step(early);
        const double e = spring.eased(double(early) / springMs);
        for (QQuickItem* pill : added) {
            EXPECT_EQ(pill->transformOrigin(), QQuickItem::Center);
            EXPECT_NEAR(pill->opacity(), e, 0.03);
            EXPECT_NEAR(pill->scale(), 0.5 + 0.5 * e, 0.015);
            EXPECT_NEAR(rise(pill), 6 * (1 - e), 0.2);
        }
        clock.step(75 - early);
        EXPECT_NEAR(pushed->y(), pushedFrom + (pushedTo - pushedFrom) * rowCurve.valueForProgress(0.25), 0.3);
        EXPECT_NEAR(content->height(), fromHeight + (toHeight - fromHeight) * rowCurve.valueForProgress(0.25), 0.3);
        clock.step(75);
        EXPECT_NEAR(pushed->y(), pushedFrom + (pushedTo - pushedFrom) * rowCurve.valueForProgress(0.5), 0.3);
        EXPECT_NEAR(content->height(), fromHeight + (toHeight - fromHeight) * rowCurve.valueForProgress(0.5), 0.3);
        clock.run(springMs);
        for (QQuickItem* pill : added) {
            EXPECT_EQ(pill->opacity(), 1);
            EXPECT_NEAR(pill->scale(), 1, 1e-6);
            EXPECT_NEAR(rise(pill), 0, 1e-6);
        }
        EXPECT_NEAR(pushed->y(), pushedTo, 1e-6);
        EXPECT_NEAR(content->height(), toHeight, 1e-6);
        stage.document->undo();
        stage.document->undo();
        clock.run(springMs);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return itemsByKey(stage.view, QStringLiteral("pill-")).size() == before.size(); }));
    }
    {
        SCOPED_TRACE("a clip dragged past the other and let go");
        const std::vector<QUuid> original = stage.order();
        ASSERT_EQ(original.size(), 2u);
        const auto second = stage.clipSpan(1);
        const auto first = stage.clipSpan(0);
        const double y = stage.filmMiddle();
        stage.click((second.x0 + second.x1) / 2, y);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.model->selectedClip().has_value(); }));
        const auto groups = itemsByKey(stage.view, QStringLiteral("group-"));
        ASSERT_EQ(groups.size(), 2u);
        const auto keyOf = [](const QUuid& id) { return planjson::uuidText(id); };
        QQuickItem* other = groups.at(keyOf(original[0]));
        QQuickItem* moving = groups.at(keyOf(original[1]));
        const double otherFrom = other->x();

        stage.moveTo((second.x0 + second.x1) / 2, y);
        stage.down();
        const double startX = (second.x0 + second.x1) / 2;
        const double endX = (first.x0 + first.x1) / 2 - 30;
        int crossed = 0;
        for (int i = 1; i <= 8 && !crossed; ++i) {
            stage.moveTo(startX + (endX - startX) * i / 8, y);
            if (stage.strip->order() != original)
                crossed = i;
        }
        ASSERT_TRUE(crossed) << "the film never took the new order";
        const double otherTo = other->property("entry").toMap().value(QStringLiteral("x")).toDouble();
        ASSERT_GT(otherTo - otherFrom, 10);
        EXPECT_NEAR(other->x(), otherFrom, 0.01) << "it springs from where it stood";
        EXPECT_NEAR(moving->x(), moving->property("entry").toMap().value(QStringLiteral("x")).toDouble(), 0.01)
            << "the dragged clip follows the pointer";
        for (const double part : { 0.25, 0.5 }) {
            SCOPED_TRACE(part);
            clock.step(springMs / 4);
            EXPECT_NEAR(other->x(), otherFrom + (otherTo - otherFrom) * spring.eased(part), 0.5);
        }
        clock.run(springMs);
        EXPECT_NEAR(other->x(), otherTo, 1e-6);

        const double heldAt = moving->x();
        stage.up();
        ASSERT_TRUE(kivo::test::waitUntil([&] { return !stage.strip->press(); }));
        ASSERT_EQ(stage.order(), (std::vector<QUuid> { original[1], original[0] }));
        const double slot = moving->property("entry").toMap().value(QStringLiteral("x")).toDouble();
        ASSERT_GT(std::abs(slot - heldAt), 5);
        EXPECT_NEAR(moving->x(), heldAt, 0.01) << "it springs from where it was let go";
        clock.step(springMs / 4);
        EXPECT_NEAR(moving->x(), heldAt + (slot - heldAt) * spring.eased(0.25), 0.5);
        clock.run(springMs);
        EXPECT_NEAR(moving->x(), slot, 1e-6);
        EXPECT_NEAR(other->x(), otherTo, 1e-6) << "the other clip stays";
    }
}

// The film springs only where its clips change order: a clip's end trimmed on the
// strip and a new width of the strip move the clips to their new places at once, read
// on an animation clock that stands still.
TEST(StripView, OnlyANewOrderMovesTheFilmOnTheSpring)
{
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    stage.settled();
    kivo::test::SteppedAnimations clock;
    const auto groups = [&] { return itemsByKey(stage.view, QStringLiteral("group-")); };
    // Every clip's film stands where its entry says, the clock not moved since the change.
    const auto whereTold = [&](const char* when) {
        SCOPED_TRACE(when);
        QCoreApplication::processEvents();
        for (const auto& [key, group] : groups())
            EXPECT_NEAR(group->x(), group->property("entry").toMap().value(QStringLiteral("x")).toDouble(), 0.01)
                << key.toStdString();
    };
    ASSERT_EQ(groups().size(), 2u);
    const QString secondKey = planjson::uuidText(stage.order().at(1));
    const double secondFrom = groups().at(secondKey)->x();

    {
        SCOPED_TRACE("the first clip's end dragged in");
        const auto first = stage.clipSpan(0);
        const double y = stage.filmMiddle();
        stage.click((first.x0 + first.x1) / 2, y);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.model->selectedClip().has_value(); }));
        stage.moveTo(first.x1 - 3, y);
        stage.down();
        for (int i = 1; i <= 4; ++i) {
            stage.moveTo(first.x1 - 3 - 15 * i, y);
            whereTold("while dragged");
        }
        stage.up();
        ASSERT_TRUE(kivo::test::waitUntil([&] { return !stage.strip->press(); }));
        whereTold("let go");
        EXPECT_LT(groups().at(secondKey)->x(), secondFrom - 20) << "the clip after it did not move";
    }
    {
        SCOPED_TRACE("a narrower strip");
        const double before = groups().at(secondKey)->x();
        stage.view->setWidth(kWidth - 200);
        whereTold("narrowed");
        EXPECT_LT(groups().at(secondKey)->x(), before - 20);
    }
}

// The film's and levels' readings decode the picture and sound on several threads: once
// all that was asked has landed, what they freed goes back to the system, on a kivo's
// first showing and after a new width asked for other frames; never while one runs.
TEST(StripView, WhatTheReadingsFreedGoesBackOnceTheyHaveLanded)
{
    using platform::tasks::timesFreedMemoryGivenBack;
    const unsigned long long beforeShowing = timesFreedMemoryGivenBack();
    StripStage stage;
    ASSERT_TRUE(stage.strip);
    StripFrames& frames = stage.strip->frames();
    StripLevels& levels = stage.strip->levels();
    const auto landed = [&] { return frames.batchesUnderWay() == 0 && levels.readingsUnderWay() == 0; };
    // Counted each time the count moves, so a give-back amid the readings shows.
    bool givenBackWhileReading = false;
    unsigned long long seen = timesFreedMemoryGivenBack();
    const auto givenBackSince = [&](unsigned long long since) {
        const unsigned long long now = timesFreedMemoryGivenBack();
        if (now != seen && !landed())
            givenBackWhileReading = true;
        seen = now;
        return now > since;
    };

    ASSERT_TRUE(kivo::test::waitUntil([&] { return (void)givenBackSince(beforeShowing), landed(); }, 60000));
    EXPECT_GT(frames.imageCount(), 0);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return givenBackSince(beforeShowing); }, kivo::test::kEventCeiling))
        << "nothing given back after the first showing's readings";

    const unsigned long long beforeWidth = timesFreedMemoryGivenBack();
    const int batches = frames.batchesStarted();
    stage.view->setWidth(kWidth - 240);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return frames.batchesStarted() > batches; }, kivo::test::kEventCeiling));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return (void)givenBackSince(beforeWidth), landed(); }, 60000));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return givenBackSince(beforeWidth); }, kivo::test::kEventCeiling))
        << "nothing given back after the new width's frames";
    EXPECT_FALSE(givenBackWhileReading);
}
