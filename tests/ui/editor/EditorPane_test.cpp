// kivo-test-needs: display
// kivo-test-timeout: 900
// The editor screen in a real window (Xvfb, Mesa's software OpenGL) over a fixture kivo:
// the transport row, the object bar, the aim frame and blur box, cut, remove, undo and
// redo, and the look panel, each change reaching the document and the preview; and the
// reference pictures of the screen, the object bars and the look panel
// (tests/ui/editor/references; KIVO_WRITE_REFERENCES=1 redraws them, look at each one
// before committing it).

#include "EditorPaneStage.h"
#include "EditorTestSupport.h"

#include "edit/EditPlanJson.h"
#include "ui/editor/TransportRowModel.h"
#include "ui/editor/strip/StripController.h"

#include "support/ReferencePicture.h"
#include "support/SteppedAnimations.h"
#include "design/Kivo4Style.h"
#include "design/PrototypeSpring.h"

#include <QAccessible>
#include <QQmlContext>
#include <QQmlProperty>

#include <optional>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using editor_test::EditorPaneStage;
using editor_test::undoSteps;

namespace
{

const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

const QString kFolder = QStringLiteral("tests/ui/editor/references");

KivoEdits withDeadAir()
{
    KivoEdits edits;
    edits.plan.skips = { SkipDecision { IdleSpan { 2.2, 4.8 }, false, 4 } };
    edits.look.deadAir = true;
    return edits;
}

std::optional<ZoomBlock> onlyZoom(const KivoDocument& document)
{
    const auto& zooms = document.edits().plan.zooms;
    if (zooms.size() != 1)
        return std::nullopt;
    return zooms.front();
}

std::optional<MaskRegion> onlyMask(const KivoDocument& document)
{
    const auto& masks = document.edits().plan.masks;
    if (masks.size() != 1)
        return std::nullopt;
    return masks.front();
}

// Dead air from 2 s to 4 s played four times faster: raw 5 s is output 3.5 s.
KivoEdits withQuickDeadAir()
{
    KivoEdits edits;
    edits.plan.skips = { SkipDecision { IdleSpan { 2.0, 4.0 }, false, 4 } };
    edits.look.deadAir = true;
    return edits;
}

// Scene positions go through single-precision transforms.
bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01;
}

bool contains(const QRectF& outer, const QRectF& inner)
{
    return outer.contains(inner.topLeft()) && outer.contains(inner.bottomRight());
}

// Waits for the preview to rebuild after `generation`.
bool redrawnSince(EditorPaneStage& stage, quint64 generation)
{
    return kivo::test::waitUntil([&] { return stage.editor->player().rebuildGeneration() > generation; }, 20000);
}

} // namespace

TEST(EditorPane, TheTransportRowPlaysPausesAndFollowsTheTime)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoPlayer4& player = stage.editor->player();
    QQuickItem* disc = stage.find(QStringLiteral("playPause"));
    QQuickItem* now = stage.find(QStringLiteral("timeNow"));
    ASSERT_TRUE(disc && now);

    EXPECT_EQ(stage.pane->property("previewAreaInWindow").toRectF(), QRectF(24, 62, 1000 - 352, 660 - 274));

    stage.showAt(1.0);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return now->property("text").toString() == QStringLiteral("0:01.0"); }))
        << now->property("text").toString().toStdString();
    stage.click(disc);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(kivo::test::waitUntil([&] { return player.rawTime() > 1.2; }, kEventCeiling));
    stage.click(disc);
    EXPECT_FALSE(player.isPlaying());

    // A click on the picture plays and pauses as well, and so does Space.
    stage.click(stage.find(QStringLiteral("previewClick")));
    EXPECT_TRUE(player.isPlaying());
    stage.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_FALSE(player.isPlaying());

    stage.showAt(3.0);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return now->property("text").toString() == QStringLiteral("0:03.0"); }));
}

// Played to the end of the edit, Play starts it over and Pause then stops it where it
// is: after a cut whose two clips were swapped (the last clip ends at the raw time where
// the first begins), and when the recording's sound runs on past its last frame; with
// Space and with the play disc.
TEST(EditorPane, PlayAtTheEndStartsOverAndPauseStops)
{
    struct Row {
        const char* name;
        bool swapped; // else opened at the probed length, the sound's
        bool space; // else the disc
    };
    const Row rows[] {
        { "two clips swapped, Space", true, true },
        { "two clips swapped, the disc", true, false },
        { "the sound runs past the last frame, Space", false, true },
        { "the sound runs past the last frame, the disc", false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EditorPaneStage stage({}, QSize(1000, 660), {}, {}, !row.swapped);
        ASSERT_TRUE(stage.pane);
        KivoPlayer4& player = stage.editor->player();
        QQuickItem* disc = stage.find(QStringLiteral("playPause"));
        QQuickItem* now = stage.find(QStringLiteral("timeNow"));
        ASSERT_TRUE(disc && now);
        if (row.swapped) {
            ASSERT_EQ(stage.document->splitClip(3.4).kind(), KivoDocument::SplitResult::Kind::split);
            const auto clips = stage.document->edits().plan.resolvedClips(stage.document->duration());
            ASSERT_EQ(clips.size(), 2u);
            stage.document->moveClip(clips[1].id, 0);
            ASSERT_TRUE(kivo::test::waitUntil([&] { return player.timeline().pieces().size() == 2; }));
            ASSERT_NEAR(player.timeline().pieces().back().rawEnd, player.timeline().pieces().front().rawStart, 1e-6);
        } else {
            ASSERT_GT(stage.document->duration(), 7.0 + 0.02) << "the fixture's sound runs past its picture";
        }
        const auto press = [&] {
            if (row.space)
                stage.key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            else
                stage.click(disc);
        };

        // Played to its end, it parks there.
        stage.showAt(player.timeline().pieces().back().rawEnd - 0.6);
        press();
        ASSERT_TRUE(player.isPlaying());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return !player.isPlaying(); }, kEventCeiling));
        stage.settled();
        EXPECT_NEAR(player.outputTime(), player.outputDuration(), 0.02) << "parks at the end of the edit";

        // Play starts over from the first clip. Where it starts is taken as it starts: on a
        // busy machine the press's own drawing can take long enough to play on past 0.1 s.
        std::optional<double> startedAt;
        const QMetaObject::Connection starting
            = QObject::connect(&player, &KivoPlayer4::isPlayingChanged, &player, [&] {
                  if (player.isPlaying() && !startedAt)
                      startedAt = player.outputTime();
              });
        press();
        QObject::disconnect(starting);
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(startedAt.has_value());
        EXPECT_LT(*startedAt, 0.1);
        EXPECT_TRUE(
            kivo::test::waitUntil([&] { return player.outputTime() > 0.5 || !player.isPlaying(); }, kEventCeiling));
        ASSERT_TRUE(player.isPlaying()) << "stopped at " << player.outputTime() << " of " << player.outputDuration();

        // Pause stops it where it is, and it stays.
        press();
        EXPECT_FALSE(player.isPlaying());
        const double paused = player.outputTime();
        stage.settled();
        EXPECT_FALSE(player.isPlaying());
        EXPECT_NEAR(player.outputTime(), paused, 0.05);
        EXPECT_LT(player.outputTime(), player.outputDuration() - 1);
        EXPECT_EQ(now->property("text").toString(), TransportRowModel::preciseClock(player.outputTime()));
    }
}

TEST(EditorPane, AZoomIsAddedSizedAndAimedOneUndoStepPerDrag)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    stage.showAt(1.0);

    quint64 generation = stage.editor->player().rebuildGeneration();
    stage.click(stage.find(QStringLiteral("zoomButton")));
    auto zoom = onlyZoom(document);
    ASSERT_TRUE(zoom);
    EXPECT_TRUE(stage.editor->isAiming());
    EXPECT_TRUE(redrawnSince(stage, generation)) << "the preview follows the new zoom";

    // The bar names the zoom and offers its sizes; "Close" sets 2.4.
    QQuickItem* title = stage.find(QStringLiteral("objectTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->property("text").toString().startsWith(QStringLiteral("Zoom · ")));
    QQuickItem* close = stage.find(QStringLiteral("segment-2"));
    ASSERT_TRUE(close);
    stage.click(close);
    ASSERT_TRUE(onlyZoom(document));
    EXPECT_DOUBLE_EQ(onlyZoom(document)->scale, 2.4);

    // Drag the aim frame right and down: its centre moves, once per drag.
    QQuickItem* aim = stage.find(QStringLiteral("aimFrame"));
    ASSERT_TRUE(aim);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return aim->isVisible(); }));
    const double x0 = onlyZoom(document)->centerX;
    const double y0 = onlyZoom(document)->centerY;
    const QPointF from = stage.centre(aim);
    stage.drag(from, from + QPointF(40, 20));
    EXPECT_GT(onlyZoom(document)->centerX, x0);
    EXPECT_GT(onlyZoom(document)->centerY, y0);
    // The label does not take the press: a drag that starts on it moves the frame too.
    QQuickItem* label = stage.find(QStringLiteral("aimLabel"));
    ASSERT_TRUE(label);
    const double x1 = onlyZoom(document)->centerX;
    const QPointF onLabel = stage.centre(label);
    stage.drag(onLabel, onLabel + QPointF(-30, 0));
    EXPECT_LT(onlyZoom(document)->centerX, x1);

    // Added, sized, aimed twice: four steps.
    EXPECT_EQ(undoSteps(document), 4);
}

// The aim frame fades in when a zoom is aimed and out where it stood when aiming ends,
// easing in and out over 0.2 s, read on an animation clock moved by hand.
TEST(EditorPane, TheAimFrameFadesInAndOut)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    stage.showAt(1.0);
    QQuickItem* aim = stage.find(QStringLiteral("aimFrame"));
    ASSERT_TRUE(aim);
    kivo::test::SteppedAnimations clock;
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));

    stage.editor->addZoom();
    ASSERT_TRUE(stage.editor->isAiming());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return aim->isVisible(); }));
    EXPECT_EQ(aim->opacity(), 0);
    clock.step(50);
    EXPECT_NEAR(aim->opacity(), easeInOut.valueForProgress(0.25), 0.01);
    clock.step(50);
    EXPECT_NEAR(aim->opacity(), 0.5, 0.01);
    clock.run(100);
    EXPECT_EQ(aim->opacity(), 1);
    const QRectF shown(aim->x(), aim->y(), aim->width(), aim->height());
    ASSERT_FALSE(shown.isEmpty());

    stage.editor->select(std::nullopt);
    ASSERT_FALSE(stage.editor->isAiming());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !aim->isEnabled() || !aim->property("aiming").toBool(); }));
    EXPECT_TRUE(aim->isVisible()) << "it fades out where it stood";
    clock.step(50);
    EXPECT_NEAR(aim->opacity(), 1 - easeInOut.valueForProgress(0.25), 0.01);
    EXPECT_EQ(QRectF(aim->x(), aim->y(), aim->width(), aim->height()), shown);
    clock.run(150);
    EXPECT_FALSE(aim->isVisible());
}

TEST(EditorPane, ABlurBoxMovesAndResizesByItsHandle)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    stage.showAt(1.0);

    stage.click(stage.find(QStringLiteral("blurButton")));
    auto mask = onlyMask(document);
    ASSERT_TRUE(mask);
    QQuickItem* box = stage.find(QStringLiteral("blurBox"));
    QQuickItem* handle = stage.find(QStringLiteral("blurHandle"));
    ASSERT_TRUE(box && handle);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return box->isVisible(); }));

    // The handle resizes and leaves the box where it is.
    const QPointF grip = stage.centre(handle);
    stage.drag(grip, grip + QPointF(30, 20));
    const auto resized = onlyMask(document);
    ASSERT_TRUE(resized);
    EXPECT_GT(resized->w, mask->w);
    EXPECT_GT(resized->h, mask->h);
    EXPECT_DOUBLE_EQ(resized->x, mask->x);
    EXPECT_DOUBLE_EQ(resized->y, mask->y);

    // The body moves it and keeps its size; out and back in one drag returns exactly.
    const QPointF middle = stage.centre(box);
    stage.drag(middle, middle + QPointF(-25, -15));
    const auto moved = onlyMask(document);
    ASSERT_TRUE(moved);
    EXPECT_LT(moved->x, resized->x);
    EXPECT_DOUBLE_EQ(moved->w, resized->w);
    const QPointF again = stage.centre(box);
    stage.mouse(QEvent::MouseMove, again, Qt::NoButton);
    stage.mouse(QEvent::MouseButtonPress, again, Qt::LeftButton);
    stage.mouse(QEvent::MouseMove, again + QPointF(20, 20), Qt::LeftButton);
    stage.mouse(QEvent::MouseMove, again, Qt::LeftButton);
    stage.mouse(QEvent::MouseButtonRelease, again, Qt::NoButton);
    EXPECT_DOUBLE_EQ(onlyMask(document)->x, moved->x);

    // While playing, no box shows.
    stage.editor->player().play();
    EXPECT_FALSE(box->isVisible());
    stage.editor->player().pause();

    // Added, resized, moved: three steps; a drag out and back changes nothing and so
    // records none.
    EXPECT_EQ(undoSteps(document), 3);
}

TEST(EditorPane, CutRemoveUndoAndRedoByButtonsAndKeys)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    const double duration = document.duration();
    stage.showAt(3.0);

    stage.click(stage.find(QStringLiteral("cutButton")));
    EXPECT_EQ(document.edits().plan.resolvedClips(duration).size(), 2u);

    stage.click(stage.find(QStringLiteral("zoomButton")));
    ASSERT_TRUE(onlyZoom(document));
    QQuickItem* remove = stage.find(QStringLiteral("removeButton"));
    ASSERT_TRUE(remove);
    stage.click(remove);
    EXPECT_TRUE(document.edits().plan.zooms.empty());
    EXPECT_FALSE(stage.editor->hasSelection());

    // Ctrl+Z puts the zoom back, Ctrl+Shift+Z takes it away again.
    stage.key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    EXPECT_EQ(document.edits().plan.zooms.size(), 1u);
    stage.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("Z"));
    EXPECT_TRUE(document.edits().plan.zooms.empty());
    stage.key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    stage.key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    EXPECT_TRUE(document.edits().plan.zooms.empty());
    stage.key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    EXPECT_EQ(document.edits().plan.resolvedClips(duration).size(), 1u) << "the cut is undone last";
}

TEST(EditorPane, TheSkipBarSetsItsSpeedAndItsRemoveButtonPlaysItAtFullSpeed)
{
    EditorPaneStage stage(withDeadAir());
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    for (const StripObject& o : stage.editor->stripObjects())
        if (o.kind == StripObject::Kind::skip)
            stage.editor->select(o);
    ASSERT_EQ(stage.editor->selectionKind(), QStringLiteral("skip"));
    QQuickItem* title = stage.find(QStringLiteral("objectTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Dead air · 2.6 s"));
    EXPECT_FALSE(stage.find(QStringLiteral("objectHint"))->isVisible());

    QQuickItem* eight = stage.find(QStringLiteral("segment-2"));
    ASSERT_TRUE(eight);
    stage.click(eight);
    EXPECT_DOUBLE_EQ(document.edits().plan.skips.front().rate, 8);
    EXPECT_EQ(undoSteps(document), 1);
}

TEST(EditorPane, TheLookPanelSwitchesSlidesNudgesAndPicksABackdrop)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    stage.showAt(1.0);

    // A switch flips its field once.
    const bool rings = document.edits().look.clickRings;
    quint64 generation = stage.editor->player().rebuildGeneration();
    stage.click(stage.find(QStringLiteral("toggle-clickRings")));
    EXPECT_EQ(document.edits().look.clickRings, !rings);
    EXPECT_TRUE(redrawnSince(stage, generation)) << "the preview redraws with the new look";

    // A drag along a slider is one step, however many values it passes.
    QQuickItem* padding = stage.find(QStringLiteral("track-padding"));
    ASSERT_TRUE(padding);
    const QPointF left = padding->mapToScene(QPointF(padding->width() * 0.1, padding->height() / 2));
    const QPointF right = padding->mapToScene(QPointF(padding->width() * 0.8, padding->height() / 2));
    stage.drag(left, right, 8);
    EXPECT_NEAR(document.edits().look.padding, 0.8, 0.011);

    // Three nudges of the focused slider are three steps.
    const double before = document.edits().look.padding;
    for (int i = 0; i < 3; ++i)
        stage.key(Qt::Key_Left);
    EXPECT_LT(document.edits().look.padding, before);

    // A swatch chooses its backdrop.
    stage.click(stage.find(QStringLiteral("swatch-graphite")));
    EXPECT_EQ(document.edits().look.backdrop, KivoLook::Backdrop::graphite);

    EXPECT_EQ(undoSteps(document), 1 + 1 + 3 + 1);
}

TEST(EditorPane, TheIPhoneShapeIsRefusedForThisKivoWithAToastAndNoStep)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    QQuickItem* phone = stage.find(QStringLiteral("shape-phone"));
    ASSERT_TRUE(phone);
    EXPECT_DOUBLE_EQ(phone->opacity(), 0.32);
    stage.click(phone);
    EXPECT_EQ(document.edits().look.shape, KivoLook::Shape::landscape);
    EXPECT_FALSE(document.canUndo());
    EXPECT_TRUE(stage.editor->toastText().startsWith(
        QStringLiteral("The device frame is for kivos recorded from a capture device.")));
    QQuickItem* toast = nullptr;
    EXPECT_TRUE(kivo::test::waitUntil([&] { return (toast = stage.find(QStringLiteral("toast"))) != nullptr; }));

    // The vertical shape is taken, and the note follows it.
    stage.click(stage.find(QStringLiteral("shape-9:16")));
    EXPECT_EQ(document.edits().look.shape, KivoLook::Shape::vertical);
    EXPECT_EQ(undoSteps(document), 1);
}

// The plate springs (response 0.3, damping 0.84) to the button of a new shape, however
// the shape changes, and a button's icon and label fade between ink2 and white over
// 0.2 s, eased out, as it is chosen or left and as the pointer comes and goes. Read on an
// animation clock moved by hand.
TEST(EditorPane, TheShapePlateSpringsAndTheButtonsFadeTheirInk)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    QQuickItem* plate = stage.find(QStringLiteral("shapePlate"));
    ASSERT_TRUE(plate);
    const auto button = [&](const char* id) { return stage.find(QStringLiteral("shape-") + QString::fromLatin1(id)); };
    for (const char* id : { "16:9", "9:16", "1:1", "phone" })
        ASSERT_TRUE(button(id)) << id;
    // The label of a button: the same colour as its icon.
    const auto label = [](QQuickItem* item) -> QQuickItem* {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
            for (QQuickItem* child : at->childItems()) {
                if (child->property("text").isValid() && child->property("role").isValid())
                    return child;
                if (QQuickItem* found = walk(child))
                    return found;
            }
            return nullptr;
        };
        return walk(item);
    };
    const QColor ink2 = Kivo4Style::Palette::ink2();
    const auto expectInk = [&](const char* id, double t) {
        SCOPED_TRACE(id);
        QQuickItem* text = label(button(id));
        ASSERT_TRUE(text);
        const QColor got = text->property("color").value<QColor>();
        const QColor want = QColor::fromRgbF(ink2.redF() + (1 - ink2.redF()) * t,
            ink2.greenF() + (1 - ink2.greenF()) * t, ink2.blueF() + (1 - ink2.blueF()) * t,
            ink2.alphaF() + (1 - ink2.alphaF()) * t);
        EXPECT_NEAR(got.redF(), want.redF(), 0.01);
        EXPECT_NEAR(got.greenF(), want.greenF(), 0.01);
        EXPECT_NEAR(got.blueF(), want.blueF(), 0.01);
        EXPECT_NEAR(got.alphaF(), want.alphaF(), 0.01);
    };
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    const DampedSpring spring { 0.3, 0.84 };
    const int springMs = int(std::lround(spring.settlingSeconds() * 1000));
    const auto plateAt = [&](const char* id) { return button(id)->mapToItem(plate->parentItem(), QPointF()).x(); };

    // The pointer rests off the picker.
    stage.mouse(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton);
    kivo::test::SteppedAnimations clock;
    clock.run(400);
    ASSERT_NEAR(plate->x(), plateAt("16:9"), 0.01);
    expectInk("16:9", 1);
    expectInk("1:1", 0);

    struct Move {
        const char* name;
        std::function<void()> change;
        const char* from;
        const char* to;
    };
    const Move moves[] {
        { "a new shape", [&] { ASSERT_FALSE(document.setShape(KivoLook::Shape::square).has_value()); }, "16:9", "1:1" },
        { "undone", [&] { document.undo(); }, "1:1", "16:9" },
        { "redone", [&] { document.redo(); }, "16:9", "1:1" },
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        const double from = plate->x(), to = plateAt(move.to);
        ASSERT_NEAR(from, plateAt(move.from), 0.01);
        move.change();
        EXPECT_NEAR(plate->x(), from, 0.01) << "moves from where it was";
        // The ink fades within the spring's first quarter.
        clock.step(50);
        expectInk(move.to, easeOut.valueForProgress(0.25));
        expectInk(move.from, 1 - easeOut.valueForProgress(0.25));
        clock.step(50);
        expectInk(move.to, easeOut.valueForProgress(0.5));
        expectInk(move.from, 1 - easeOut.valueForProgress(0.5));
        EXPECT_NEAR(plate->x(), from + (to - from) * spring.eased(100.0 / springMs), 0.5);
        clock.step(springMs / 2 - 100);
        EXPECT_NEAR(plate->x(), from + (to - from) * spring.eased(0.5), 0.5);
        clock.step(springMs / 4);
        EXPECT_NEAR(plate->x(), from + (to - from) * spring.eased(0.75), 0.5);
        clock.run(springMs);
        EXPECT_NEAR(plate->x(), to, 0.01);
        expectInk(move.to, 1);
        expectInk(move.from, 0);
    }

    // A new width of the panel puts the plate on its button at once. (The buttons' row
    // places them when the window next draws; the clock stands still meanwhile.)
    QQuickItem* picker = plate->parentItem()->parentItem();
    const double width = picker->width();
    for (const double to : { width - 40, width }) {
        const double before = plateAt("1:1");
        picker->setWidth(to);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return std::abs(plateAt("1:1") - before) > 1; }));
        EXPECT_NEAR(plate->x(), plateAt("1:1"), 0.01);
    }

    // The pointer lights a button as it comes and dims it as it goes, the dimmed device
    // button too.
    for (const char* id : { "9:16", "phone" }) {
        SCOPED_TRACE(id);
        stage.mouse(QEvent::MouseMove, stage.centre(button(id)), Qt::NoButton);
        clock.step(100);
        expectInk(id, easeOut.valueForProgress(0.5));
        clock.run(200);
        expectInk(id, 1);
        stage.mouse(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton);
        clock.step(150);
        expectInk(id, 1 - easeOut.valueForProgress(0.75));
        clock.run(200);
        expectInk(id, 0);
    }
    EXPECT_NEAR(plate->x(), plateAt("1:1"), 0.01) << "hovering moves no plate";
}

// The look panel's small controls move as drawn: a slider's knob grows to 1.12 while it
// is dragged, along (0.25, 0.1)(0.25, 1) over 0.2 s; a swatch's rings fade in and out over
// 0.15 s and the save button's fill follows the pointer over 0.15 s, both eased out.
// Read on an animation clock moved by hand.
TEST(EditorPane, TheLookPanelsKnobRingsAndHoverFillMoveAsDrawn)
{
    EditorPaneStage stage({}, QSize(1000, 900));
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    QEasingCurve knobCurve(QEasingCurve::BezierSpline);
    knobCurve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1), QPointF(1, 1));
    const QPointF away(2, 2);
    stage.mouse(QEvent::MouseMove, away, Qt::NoButton);
    kivo::test::SteppedAnimations clock;

    {
        SCOPED_TRACE("the knob");
        QQuickItem* track = stage.find(QStringLiteral("track-padding"));
        ASSERT_TRUE(track);
        QQuickItem* knob = stage.find(track, QStringLiteral("knob"));
        ASSERT_TRUE(knob);
        EXPECT_EQ(knob->transformOrigin(), QQuickItem::Center);
        const QPointF at = track->mapToScene(QPointF(track->width() * 0.4, track->height() / 2));
        stage.mouse(QEvent::MouseMove, at, Qt::NoButton);
        stage.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        clock.step(100);
        EXPECT_NEAR(knob->scale(), 1 + 0.12 * knobCurve.valueForProgress(0.5), 0.003);
        clock.run(150);
        EXPECT_NEAR(knob->scale(), 1.12, 1e-6);
        stage.mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        clock.step(50);
        EXPECT_NEAR(knob->scale(), 1.12 - 0.12 * knobCurve.valueForProgress(0.25), 0.003);
        clock.run(200);
        EXPECT_NEAR(knob->scale(), 1, 1e-6);
        stage.mouse(QEvent::MouseMove, away, Qt::NoButton);
    }
    {
        SCOPED_TRACE("the swatch rings");
        const QString was = rawValue(document.edits().look.backdrop);
        const QString next = rawValue(
            document.edits().look.backdrop == KivoLook::Backdrop::graphite ? KivoLook::Backdrop::ember
                                                                           : KivoLook::Backdrop::graphite);
        QQuickItem* oldRings = stage.find(stage.find(QStringLiteral("swatch-") + was), QStringLiteral("rings"));
        QQuickItem* newRings = stage.find(stage.find(QStringLiteral("swatch-") + next), QStringLiteral("rings"));
        ASSERT_TRUE(oldRings && newRings);
        EXPECT_EQ(oldRings->opacity(), 1);
        EXPECT_EQ(newRings->opacity(), 0);
        stage.click(stage.find(QStringLiteral("swatch-") + next));
        ASSERT_EQ(rawValue(document.edits().look.backdrop), next);
        stage.mouse(QEvent::MouseMove, away, Qt::NoButton);
        for (const int ms : { 50, 100 }) {
            SCOPED_TRACE(ms);
            clock.step(50);
            EXPECT_NEAR(newRings->opacity(), easeOut.valueForProgress(ms / 150.0), 0.01);
            EXPECT_NEAR(oldRings->opacity(), 1 - easeOut.valueForProgress(ms / 150.0), 0.01);
        }
        clock.run(100);
        EXPECT_EQ(newRings->opacity(), 1);
        EXPECT_EQ(oldRings->opacity(), 0);
    }
    {
        SCOPED_TRACE("the save button's fill");
        QQuickItem* button = stage.find(QStringLiteral("saveThisLook"));
        ASSERT_TRUE(button);
        QQuickItem* fill = stage.find(button, QStringLiteral("saveLookFill"));
        ASSERT_TRUE(fill);
        const QColor rest = Kivo4Style::Palette::saveLook(), lit = Kivo4Style::Palette::saveLookHover();
        // The two are one white at two strengths: how far the fill has gone is read off
        // its alpha.
        ASSERT_EQ(rest.rgb(), lit.rgb());
        ASSERT_GT(lit.alphaF() - rest.alphaF(), 0.02);
        const auto expectFill = [&](double t) {
            const QColor got = fill->property("color").value<QColor>();
            EXPECT_EQ(got.rgb(), rest.rgb());
            EXPECT_NEAR((got.alphaF() - rest.alphaF()) / (lit.alphaF() - rest.alphaF()), t, 0.03);
        };
        expectFill(0);
        stage.mouse(QEvent::MouseMove, stage.centre(button), Qt::NoButton);
        clock.step(75);
        expectFill(easeOut.valueForProgress(0.5));
        clock.run(100);
        expectFill(1);
        stage.mouse(QEvent::MouseMove, away, Qt::NoButton);
        clock.step(75);
        expectFill(1 - easeOut.valueForProgress(0.5));
        clock.run(100);
        expectFill(0);
    }
}

TEST(EditorPane, ALookIsSavedUnderANameAndPutBackOn)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    stage.click(stage.find(QStringLiteral("swatch-ember")));
    const KivoLook saved = document.edits().look;

    stage.click(stage.find(QStringLiteral("saveThisLook")));
    EXPECT_TRUE(stage.editor->look().isNaming());
    QQuickItem* input = nullptr;
    ASSERT_TRUE(
        kivo::test::waitUntil([&] { return (input = stage.find(QStringLiteral("lookNameInput"))) != nullptr; }));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return input->hasActiveFocus(); }))
        << "the field takes the keyboard at once";
    stage.type(QStringLiteral("launch"));
    stage.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_FALSE(stage.editor->look().isNaming());
    EXPECT_EQ(stage.editor->look().savedLookNames(), QStringList { QStringLiteral("launch") });

    stage.click(stage.find(QStringLiteral("swatch-paper")));
    EXPECT_NE(document.edits().look, saved);
    QQuickItem* chip = nullptr;
    ASSERT_TRUE(kivo::test::waitUntil([&] { return (chip = stage.find(QStringLiteral("chip-launch"))) != nullptr; }));
    stage.click(chip);
    EXPECT_EQ(document.edits().look, saved);
}

TEST(EditorPane, ReferencePictures)
{
    {
        EditorPaneStage stage;
        ASSERT_TRUE(stage.pane);
        stage.showAt(1.0);
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "editor-landscape", stage.settled()));

        // The object bar of a zoom (a cut-out of the footer).
        stage.click(stage.find(QStringLiteral("zoomButton")));
        stage.showAt(1.0);
        QQuickItem* bar = nullptr;
        ASSERT_TRUE(kivo::test::waitUntil([&] { return (bar = stage.find(QStringLiteral("objectBar"))) != nullptr; }));
        const QImage zoomed = stage.settled();
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "editor-zoom-aimed", zoomed));
        const int footer = stage.window.height() - 60;
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "object-bar-zoom", zoomed.copy(0, footer, 760, 60)));
    }
    {
        // The look panel tall enough for its four sections, with a saved look's chip,
        // then with the name field open.
        EditorPaneStage stage({}, QSize(1000, 900));
        ASSERT_TRUE(stage.pane);
        ASSERT_TRUE(stage.editor->look().saveLook(QStringLiteral("Launch video")));
        stage.showAt(1.0);
        QQuickItem* look = stage.find(QStringLiteral("lookPanel"));
        ASSERT_TRUE(look);
        const QRect panel = look->mapRectToScene(QRectF(0, 0, look->width(), look->height())).toAlignedRect();
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "look-panel", stage.settled().copy(panel)));
        stage.click(stage.find(QStringLiteral("saveThisLook")));
        stage.type(QStringLiteral("demo"));
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "look-panel-naming", stage.settled().copy(panel)));
    }
    {
        EditorPaneStage stage(withDeadAir());
        ASSERT_TRUE(stage.pane);
        for (const StripObject& o : stage.editor->stripObjects())
            if (o.kind == StripObject::Kind::skip)
                stage.editor->select(o);
        stage.showAt(2.5);
        const QImage picture = stage.settled();
        const int footer = stage.window.height() - 60;
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "object-bar-skip", picture.copy(0, footer, 760, 60)));
    }
    {
        KivoEdits vertical;
        vertical.look.shape = KivoLook::Shape::vertical;
        EditorPaneStage stage(vertical);
        ASSERT_TRUE(stage.pane);
        stage.showAt(1.0);
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "editor-vertical", stage.settled()));
    }
}

TEST(EditorPane, TheCameraBubbleSpringsToTheNearestCorner)
{
    KivoEdits edits;
    edits.look.cameraBubble = true;
    edits.look.bubbleCorner = KivoLook::Corner::bottomLeft;
    EditorPaneStage stage(edits);
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    QQuickItem* bubble = stage.find(QStringLiteral("cameraBubble"));
    QQuickItem* card = stage.find(QStringLiteral("previewCard"));
    ASSERT_TRUE(bubble && card);
    ASSERT_TRUE(bubble->isVisible());

    // Let go right of the middle and above it: the top-right corner.
    const QPointF from = stage.centre(bubble);
    const QRectF slot = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    stage.drag(from, QPointF(slot.center().x() + 40, slot.center().y() - 30));
    EXPECT_EQ(document.edits().look.bubbleCorner, KivoLook::Corner::topRight);
    // It springs there: it comes to rest in the new corner.
    EXPECT_TRUE(kivo::test::waitUntil([&] {
        const QPointF at = stage.centre(bubble);
        return at.x() > slot.center().x() && at.y() < slot.center().y()
            && std::abs(bubble->x() - bubble->property("at").toRectF().x()) < 0.5;
    }));

    // A small drag that stays in its quarter keeps the corner and changes nothing.
    const QPointF rest = stage.centre(bubble);
    stage.drag(rest, rest + QPointF(-10, 10));
    EXPECT_EQ(document.edits().look.bubbleCorner, KivoLook::Corner::topRight);
    EXPECT_EQ(undoSteps(document), 1);
}

// The camera bubble (the camera's picture through the bubble view, or the face without
// one) comes and goes fading and growing about its centre, and springs with the card to
// a new shape and on its own spring to a new corner, an undone drop too: it never stands
// off the card. Read on an animation clock moved by hand.
TEST(EditorPane, TheCameraBubbleComesGoesAndSpringsWithTheCard)
{
    KivoEdits edits;
    edits.look.cameraBubble = true;
    edits.look.bubbleCorner = KivoLook::Corner::bottomLeft;
    EditorPaneStage stage(edits);
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    QQuickItem* bubble = stage.find(QStringLiteral("cameraBubble"));
    QQuickItem* card = stage.find(QStringLiteral("previewCard"));
    QQuickItem* camera = stage.find(QStringLiteral("bubbleCamera"));
    ASSERT_TRUE(bubble && card && camera);
    EXPECT_TRUE(QString::fromUtf8(camera->metaObject()->className()).startsWith(QStringLiteral("CameraBubbleView")));
    EXPECT_FALSE(camera->isVisible()) << "no camera movie: the face";
    stage.showAt(1.0);
    kivo::test::SteppedAnimations clock;
    const DampedSpring own { 0.46, 0.56 };
    const DampedSpring shape { 0.55, 0.82 };
    const int ownMs = int(std::lround(own.settlingSeconds() * 1000));
    const int shapeMs = int(std::lround(shape.settlingSeconds() * 1000));
    const auto frame = [](QQuickItem* item) { return QRectF(item->x(), item->y(), item->width(), item->height()); };
    const auto between = [](const QRectF& a, const QRectF& b, double e) {
        return QRectF(a.x() + (b.x() - a.x()) * e, a.y() + (b.y() - a.y()) * e, a.width() + (b.width() - a.width()) * e,
            a.height() + (b.height() - a.height()) * e);
    };
    const auto expectNear = [](const QRectF& got, const QRectF& want) {
        EXPECT_NEAR(got.x(), want.x(), 1.5);
        EXPECT_NEAR(got.y(), want.y(), 1.5);
        EXPECT_NEAR(got.width(), want.width(), 1.5);
        EXPECT_NEAR(got.height(), want.height(), 1.5);
    };
    const auto presence = [&] { return bubble->property("presence").toDouble(); };

    {
        SCOPED_TRACE("hidden and shown");
        ASSERT_TRUE(stage.editor->look().isOn(LookSwitch::cameraBubble));
        stage.editor->look().toggle(LookSwitch::cameraBubble);
        ASSERT_FALSE(document.edits().look.cameraBubble);
        EXPECT_TRUE(bubble->isVisible()) << "gone at once";
        clock.step(ownMs / 4);
        EXPECT_NEAR(presence(), 1 - own.eased(0.25), 0.03);
        EXPECT_NEAR(bubble->scale(), 0.01 + 0.99 * presence(), 1e-6);
        EXPECT_NEAR(bubble->opacity(), std::clamp(presence(), 0.0, 1.0), 1e-6);
        EXPECT_EQ(bubble->transformOrigin(), QQuickItem::Center);
        clock.run(ownMs);
        EXPECT_FALSE(bubble->isVisible());

        stage.editor->look().toggle(LookSwitch::cameraBubble);
        EXPECT_TRUE(bubble->isVisible());
        EXPECT_NEAR(bubble->scale(), 0.01, 1e-6);
        clock.step(ownMs / 4);
        EXPECT_NEAR(presence(), own.eased(0.25), 0.03);
        clock.step(ownMs / 4);
        EXPECT_NEAR(presence(), own.eased(0.5), 0.03);
        EXPECT_NEAR(bubble->scale(), 0.01 + 0.99 * presence(), 1e-6);
        clock.run(ownMs);
        EXPECT_EQ(bubble->scale(), 1);
        EXPECT_EQ(bubble->opacity(), 1);
    }
    {
        SCOPED_TRACE("a new shape");
        const QRectF from = frame(bubble);
        ASSERT_FALSE(document.setShape(KivoLook::Shape::square).has_value());
        const QRectF to = bubble->property("at").toRectF();
        ASSERT_NE(to, from);
        expectNear(frame(bubble), from);
        for (int quarter = 1; quarter <= 3; ++quarter) {
            SCOPED_TRACE(quarter);
            clock.step(shapeMs / 4);
            const double e = shape.eased(quarter / 4.0);
            expectNear(frame(bubble), between(from, to, e));
            // On the card, in the same corner, all the way.
            const QRectF onCard = frame(card).adjusted(-1, -1, 1, 1);
            EXPECT_TRUE(onCard.contains(frame(bubble))) << "off the card";
        }
        clock.run(shapeMs);
        expectNear(frame(bubble), to);
    }
    {
        SCOPED_TRACE("a drop undone");
        const QRectF home = frame(bubble);
        const QRectF slot = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        stage.drag(stage.centre(bubble), QPointF(slot.center().x() + 40, slot.center().y() - 30));
        ASSERT_EQ(document.edits().look.bubbleCorner, KivoLook::Corner::topRight);
        clock.run(ownMs + 100);
        const QRectF away = frame(bubble);
        expectNear(away, bubble->property("at").toRectF());
        document.undo();
        ASSERT_EQ(document.edits().look.bubbleCorner, KivoLook::Corner::bottomLeft);
        expectNear(frame(bubble), away);
        clock.step(ownMs / 4);
        expectNear(frame(bubble), between(away, home, own.eased(0.25)));
        clock.step(ownMs / 4);
        expectNear(frame(bubble), between(away, home, own.eased(0.5)));
        clock.run(ownMs);
        expectNear(frame(bubble), home);
    }
}

TEST(EditorPane, TheToolbarShowsTheTitleAndMetaAndUndoes)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    QQmlComponent component(&stage.engine, EditorPaneModule::toolbarURL());
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        { { QStringLiteral("editor"), QVariant::fromValue(static_cast<QObject*>(stage.editor.get())) } }));
    auto* toolbar = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(toolbar) << component.errorString().toStdString();
    toolbar->setParentItem(stage.window.contentItem());
    toolbar->setWidth(600);
    QQuickItem* title = EditorPaneStage::find(toolbar, QStringLiteral("toolbarTitle"));
    QQuickItem* meta = EditorPaneStage::find(toolbar, QStringLiteral("toolbarMeta"));
    QQuickItem* share = EditorPaneStage::find(toolbar, QStringLiteral("shareButton"));
    ASSERT_TRUE(title && meta && share);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Fixture"));
    EXPECT_FALSE(share->isVisible()) << "no share button without a share handler";
    const QString before = meta->property("text").toString();
    EXPECT_TRUE(before.startsWith(QStringLiteral("Today"))) << before.toStdString();

    // Cutting out the first clip's start changes the length in the meta line at once.
    stage.document->beginGesture();
    const auto clips = stage.document->edits().plan.resolvedClips(stage.document->duration());
    ASSERT_FALSE(clips.empty());
    stage.showAt(2.0);
    stage.editor->cut();
    stage.document->endGesture();
    stage.editor->select(stage.document->edits().plan.resolvedClips(stage.document->duration()).front().id);
    stage.editor->removeSelected();
    EXPECT_TRUE(kivo::test::waitUntil([&] { return meta->property("text").toString() != before; }))
        << meta->property("text").toString().toStdString();

    // Undo with nothing left says so; the button is never disabled.
    undoSteps(*stage.document);
    stage.click(EditorPaneStage::find(toolbar, QStringLiteral("undoButton")));
    EXPECT_EQ(stage.editor->toastText(), QStringLiteral("Nothing to undo"));
    toolbar->setParentItem(nullptr);
}

TEST(EditorPane, WarningsStandAboveTheSummaryWhileNothingIsSelected)
{
    const QStringList notes { QStringLiteral("The camera movie could not be read."),
        QStringLiteral("Captions <b>were</b> not found.") };
    EditorPaneStage stage({}, QSize(1000, 660), notes);
    ASSERT_TRUE(stage.pane);
    QQuickItem* summary = stage.find(QStringLiteral("summaryLine"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->property("problems").toStringList(), notes);
    // Shown as written, markup and all.
    bool plain = false;
    std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
        if (item->property("text").toString() == notes[1])
            plain = item->property("textFormat").toInt() == 0; // Text.PlainText
        for (QQuickItem* child : item->childItems())
            look(child);
    };
    look(summary);
    EXPECT_TRUE(plain);

    stage.showAt(1.0);
    stage.click(stage.find(QStringLiteral("zoomButton")));
    EXPECT_FALSE(summary->isEnabled()) << "the summary takes no clicks while an object is selected";
    EXPECT_TRUE(kivo::test::waitUntil([&] { return summary->opacity() == 0; }));
    stage.key(Qt::Key_Escape);
    EXPECT_FALSE(stage.editor->hasSelection());
    EXPECT_TRUE(kivo::test::waitUntil([&] { return summary->opacity() == 1; }));
}

// The play disc and the capsule buttons take the pointer only inside the shape they
// draw: a click in a transparent corner of their rectangle does nothing.
TEST(EditorPane, ControlsTakeThePointerOnlyInsideTheirShapes)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    KivoPlayer4& player = stage.editor->player();
    QQuickItem* disc = stage.find(QStringLiteral("playPause"));
    QQuickItem* zoom = stage.find(QStringLiteral("zoomButton"));
    ASSERT_TRUE(disc && zoom);
    stage.showAt(1.0);

    stage.click(disc->mapToScene(QPointF(2, 2)));
    EXPECT_FALSE(player.isPlaying()) << "the disc's corner";
    stage.click(stage.centre(disc));
    EXPECT_TRUE(player.isPlaying());
    stage.click(stage.centre(disc));
    EXPECT_FALSE(player.isPlaying());

    const auto zooms = [&] { return stage.document->edits().plan.zooms.size(); };
    const size_t before = zooms();
    stage.click(zoom->mapToScene(QPointF(1.5, 1.5)));
    stage.click(zoom->mapToScene(QPointF(zoom->width() - 1.5, zoom->height() - 1.5)));
    EXPECT_EQ(zooms(), before) << "the pill's corners";
    stage.click(stage.centre(zoom));
    EXPECT_EQ(zooms(), before + 1);
}

// The object bar and the toast leave fading and shrinking where they stand, taking no
// clicks meanwhile, then go; the toast keeps its words as it leaves.
TEST(EditorPane, TheObjectBarAndTheToastLeaveFading)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    struct Leaving {
        const char* name;
        QString slot;
        std::function<void()> show;
        std::function<void()> hide;
    };
    const Leaving rows[] {
        { "the object bar", QStringLiteral("objectBarSlot"),
            [&] {
                stage.showAt(1.0);
                stage.click(stage.find(QStringLiteral("zoomButton")));
            },
            [&] { stage.key(Qt::Key_Escape); } },
        { "the toast", QStringLiteral("toastSlot"), [&] { stage.editor->setToast(QStringLiteral("Zoom added")); },
            [&] { stage.editor->setToast(std::nullopt); } },
    };
    for (const Leaving& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickItem* slot = stage.find(row.slot);
        ASSERT_TRUE(slot);
        const auto shown = [&] { return slot->property("item").value<QQuickItem*>(); };
        row.show();
        ASSERT_TRUE(kivo::test::waitUntil([&] { return shown() && shown()->opacity() == 1 && shown()->scale() == 1; }));
        QQuickItem* item = shown();
        const QString text = item->property("text").toString();
        double lowest = 1;
        QObject::connect(item, &QQuickItem::opacityChanged, item, [&] { lowest = std::min(lowest, item->opacity()); });
        bool sawBetween = false;
        QObject::connect(item, &QQuickItem::scaleChanged, item,
            [&] { sawBetween = sawBetween || (item->scale() < 1 && item->scale() > 0.9); });
        row.hide();
        ASSERT_EQ(shown(), item) << "gone at once";
        EXPECT_FALSE(item->isEnabled());
        EXPECT_EQ(item->property("text").toString(), text);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return shown() == nullptr; }));
        EXPECT_LT(lowest, 0.5);
        EXPECT_TRUE(sawBetween);
    }
}

// The object bar and the toast come in from their focus states (faint, blurred, lower,
// smaller) and leave to theirs, read on an animation clock moved by hand.
TEST(EditorPane, TheObjectBarAndTheToastComeAndGoInFocus)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    stage.showAt(1.0);
    kivo::test::SteppedAnimations clock;
    const DampedSpring toastSpring { 0.46, 0.56 };
    struct Focus {
        double opacity, blur, lift, scale;
    };
    struct Row {
        const char* name;
        QString slot;
        std::function<void()> show;
        std::function<void()> hide;
        Focus in, out;
        int duration; // ms
        std::function<double(double)> eased; // of the part of the duration gone
    };
    const Row rows[] {
        { "the object bar", QStringLiteral("objectBarSlot"), [&] { stage.click(stage.find(QStringLiteral("zoomButton"))); },
            [&] { stage.key(Qt::Key_Escape); }, { 0, 9, 6, 0.96 }, { 0, 7, 0, 0.96 }, 220,
            [](double p) { return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(p); } },
        { "the toast", QStringLiteral("toastSlot"), [&] { stage.editor->setToast(QStringLiteral("Zoom added")); },
            [&] { stage.editor->setToast(std::nullopt); }, { 0, 9, 8, 0.94 }, { 0, 7, 0, 0.94 },
            int(std::lround(toastSpring.settlingSeconds() * 1000)), [&](double p) { return toastSpring.eased(p); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickItem* slot = stage.find(row.slot);
        ASSERT_TRUE(slot);
        const auto shown = [&] { return slot->property("item").value<QQuickItem*>(); };
        // The state `presence` of the way from `from` to the item as it is.
        const auto expectAt = [&](QQuickItem* item, const Focus& from, double presence, const char* when) {
            SCOPED_TRACE(when);
            QObject* focus = item->findChild<QObject*>(QStringLiteral("focus"));
            ASSERT_TRUE(focus);
            const double opacity = std::clamp(from.opacity + (1 - from.opacity) * presence, 0.0, 1.0);
            const double blur = std::max(from.blur * (1 - presence), 0.0);
            const double tolerance = 0.03;
            EXPECT_NEAR(item->opacity(), opacity, tolerance);
            EXPECT_NEAR(focus->property("blur").toDouble(), blur, 9 * tolerance);
            EXPECT_EQ(QQmlProperty::read(item, QStringLiteral("layer.enabled")).toBool(), blur > 0.05);
            EXPECT_NEAR(focus->property("lift").toDouble(), from.lift * (1 - presence), 8 * tolerance);
            EXPECT_NEAR(item->scale(), from.scale + (1 - from.scale) * presence, tolerance);
            // The lift moves the item down in the pane, whatever its scale.
            const QPointF centre = item->mapToItem(slot, QPointF(item->width() / 2, item->height() / 2));
            EXPECT_NEAR(centre.y(), item->height() / 2 + from.lift * (1 - presence), 8 * tolerance);
        };

        row.show();
        QQuickItem* item = shown();
        ASSERT_TRUE(item);
        expectAt(item, row.in, 0, "as it comes");
        clock.step(row.duration / 4);
        expectAt(item, row.in, row.eased(0.25), "a quarter in");
        clock.step(row.duration / 4);
        expectAt(item, row.in, row.eased(0.5), "half in");
        clock.run(row.duration);
        expectAt(item, row.in, 1, "in");

        row.hide();
        ASSERT_EQ(shown(), item) << "gone at once";
        EXPECT_FALSE(item->isEnabled());
        expectAt(item, row.out, 1, "as it leaves");
        clock.step(row.duration / 2);
        expectAt(item, row.out, 1 - row.eased(0.5), "half out");
        clock.run(row.duration);
        EXPECT_EQ(shown(), nullptr);
    }
}

TEST(EditorPane, WithoutTheEditorsToastTheLookPanelShowsItsOwn)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    stage.editor->look().onToast = nullptr;
    stage.click(stage.find(QStringLiteral("shape-phone")));
    QQuickItem* toast = stage.find(QStringLiteral("lookToast"));
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_TRUE(stage.editor->look().toastText().startsWith(QStringLiteral("The device frame")));
    EXPECT_TRUE(stage.editor->toastText().isEmpty());
    // Clicked where it stands once it has come in: a busy machine can still be moving it
    // between the press and the release.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return toast->property("presence").toDouble() >= 1.0; }));
    stage.click(toast);
    EXPECT_TRUE(stage.editor->look().toastText().isEmpty());
    // It leaves fading, then goes.
    EXPECT_TRUE(kivo::test::waitUntil([&] { return !toast->isVisible(); }));
}

// The look panel's toast comes in fading from beyond its top edge and leaves the same
// way; the name field comes in from 4 points below as the save button fades, and a new
// saved look's chip fades in growing from 0.8. Read on an animation clock moved by hand.
TEST(EditorPane, TheLookPanelsToastNameFieldAndChipsComeAndGo)
{
    EditorPaneStage stage({}, QSize(1000, 900));
    ASSERT_TRUE(stage.pane);
    stage.editor->look().onToast = nullptr;
    stage.showAt(1.0);
    kivo::test::SteppedAnimations clock;
    const DampedSpring toastSpring { 0.42, 0.86 };
    const DampedSpring chipSpring { 0.46, 0.56 };
    const DampedSpring namingSpring { 0.46, 0.84 };
    const auto ms = [](const DampedSpring& s) { return int(std::lround(s.settlingSeconds() * 1000)); };
    const auto lift = [](QQuickItem* item) { return item->mapToItem(item->parentItem(), QPointF()).y() - item->y(); };

    {
        SCOPED_TRACE("the toast");
        QQuickItem* toast = stage.find(QStringLiteral("lookToast"));
        ASSERT_TRUE(toast);
        stage.click(stage.find(QStringLiteral("shape-phone")));
        ASSERT_FALSE(stage.editor->look().toastText().isEmpty());
        EXPECT_TRUE(toast->isVisible());
        const double above = 8 + toast->height();
        EXPECT_NEAR(toast->y(), 8 - above, 0.5);
        EXPECT_EQ(toast->opacity(), 0);
        const int time = ms(toastSpring);
        clock.step(time / 4);
        double e = toastSpring.eased(0.25);
        EXPECT_NEAR(toast->y(), 8 - above * (1 - e), 0.03 * above);
        EXPECT_NEAR(toast->opacity(), std::min(e, 1.0), 0.03);
        clock.run(time);
        EXPECT_EQ(toast->y(), 8);
        EXPECT_EQ(toast->opacity(), 1);
        const QString words = stage.editor->look().toastText();
        stage.click(toast);
        EXPECT_TRUE(stage.editor->look().toastText().isEmpty());
        EXPECT_TRUE(toast->isVisible()) << "gone at once";
        QQuickItem* text = nullptr;
        for (QQuickItem* child : toast->childItems())
            if (child->property("text").toString() == words)
                text = child;
        EXPECT_TRUE(text) << "the words go with it";
        clock.step(time / 2);
        e = toastSpring.eased(0.5);
        EXPECT_NEAR(toast->y(), 8 - above * e, 0.03 * above);
        clock.run(time);
        EXPECT_FALSE(toast->isVisible());
    }
    {
        SCOPED_TRACE("the name field and the chip");
        QQuickItem* button = stage.find(QStringLiteral("saveThisLook"));
        QQuickItem* field = stage.find(QStringLiteral("nameFieldSlot"));
        ASSERT_TRUE(button && field);
        stage.click(button);
        ASSERT_TRUE(stage.editor->look().isNaming());
        const int time = ms(namingSpring);
        EXPECT_TRUE(field->isVisible());
        EXPECT_EQ(field->opacity(), 0);
        EXPECT_NEAR(lift(field), 4, 1e-6);
        EXPECT_EQ(button->opacity(), 1);
        clock.step(time / 4);
        const double e = namingSpring.eased(0.25);
        EXPECT_NEAR(field->opacity(), std::min(e, 1.0), 0.03);
        EXPECT_NEAR(lift(field), 4 * (1 - e), 0.12);
        EXPECT_NEAR(button->opacity(), std::max(1 - e, 0.0), 0.03);
        clock.run(time);
        EXPECT_EQ(field->opacity(), 1);
        EXPECT_FALSE(button->isVisible());

        stage.type(QStringLiteral("demo"));
        stage.key(Qt::Key_Return);
        ASSERT_FALSE(stage.editor->look().isNaming());
        ASSERT_EQ(stage.editor->look().savedLookNames(), QStringList { QStringLiteral("demo") });
        QQuickItem* chips = stage.find(QStringLiteral("chips"));
        ASSERT_TRUE(chips);
        QMetaObject::invokeMethod(chips, "forceLayout");
        QQuickItem* chip = stage.find(QStringLiteral("chipSlot-demo"));
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->opacity(), 0);
        EXPECT_NEAR(chip->scale(), 0.8, 1e-6);
        EXPECT_TRUE(field->isVisible()) << "the field leaves fading";
        const int chipTime = ms(chipSpring);
        clock.step(chipTime / 4);
        const double c = chipSpring.eased(0.25);
        EXPECT_NEAR(chip->scale(), 0.8 + 0.2 * c, 0.01);
        EXPECT_NEAR(chip->opacity(), std::min(c, 1.0), 0.03);
        EXPECT_NEAR(field->opacity(), std::max(1 - namingSpring.eased(double(chipTime / 4) / time), 0.0), 0.03);
        clock.run(std::max(time, chipTime));
        EXPECT_EQ(chip->scale(), 1);
        EXPECT_EQ(chip->opacity(), 1);
        EXPECT_FALSE(field->isVisible());
        EXPECT_EQ(button->opacity(), 1);
    }
}

// A switch row's title stands 1 point and its subtitle 1.5 points lower than their
// column places them.
TEST(EditorPane, TheLookPanelsRowTextsSitTheirOffsetsLow)
{
    EditorPaneStage stage({}, QSize(1000, 900));
    ASSERT_TRUE(stage.pane);
    QQuickItem* row = stage.find(QStringLiteral("switch-clickRings"));
    ASSERT_TRUE(row);
    QQuickItem* title = EditorPaneStage::find(row, QStringLiteral("rowTitle"));
    QQuickItem* detail = EditorPaneStage::find(row, QStringLiteral("rowDetail"));
    ASSERT_TRUE(title && detail);
    const auto drop = [](QQuickItem* item) { return item->mapToItem(item->parentItem(), QPointF()).y() - item->y(); };
    EXPECT_NEAR(drop(title), 1, 1e-3);
    EXPECT_NEAR(drop(detail), 1.5, 1e-3);
    EXPECT_NEAR(detail->y() - title->y(), title->height() + 2, 1e-3) << "the column itself keeps its spacing";
}

TEST(EditorPane, TheStripStandsUnderTheTransportRowAndADragIsOneUndoStep)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    QQuickItem* strip = stage.find(QStringLiteral("strip"));
    ASSERT_TRUE(strip);
    auto* controller = qobject_cast<StripController*>(strip->property("controller").value<QObject*>());
    ASSERT_TRUE(controller);
    // Where the layout puts it: the preview's width, 8 under the transport row, at its own height.
    const QRectF preview(24, 62, 1000 - 352, 660 - 274);
    EXPECT_EQ(strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height())),
        QRectF(24, preview.bottom() + 52, preview.width(), strip->implicitHeight()));
    EXPECT_GT(strip->implicitHeight(), 60);
    QObject* pane = stage.pane->property("model").value<QObject*>();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->property("strip").toRectF().height(), strip->implicitHeight());
    QQuickItem* transport = stage.find(QStringLiteral("transportRow"));
    ASSERT_TRUE(transport);
    EXPECT_EQ(transport->y() + transport->height() + 8, strip->y());
    EXPECT_TRUE(kivo::test::waitUntil([&] { return controller->layout().keptRange().upper > 0; }));

    // The start of the kept range dragged right trims the kivo, once.
    const KivoEdits before = stage.document->edits();
    const double lower = stage.document->trimRange().lower;
    const double keptX = controller->layout().keptRange().lower;
    const QPointF from = strip->mapToScene(QPointF(keptX, controller->filmY() + 23));
    stage.drag(from, from + QPointF(60, 0));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !controller->press(); }));
    EXPECT_GT(stage.document->trimRange().lower, lower + 0.3);
    EXPECT_EQ(undoSteps(*stage.document), 1);
    EXPECT_EQ(stage.document->edits(), before);
}

TEST(EditorPane, TheCaptionsListOpensFromTheTransportRowInItsFrame)
{
    const std::vector<CaptionLine> lines {
        { QStringLiteral("Hello and welcome"), 0.4, 1.8 },
        { QStringLiteral("This part was quiet"), 5.0, 5.8 },
    };
    EditorPaneStage stage(withQuickDeadAir(), QSize(1000, 660), {}, lines);
    ASSERT_TRUE(stage.pane);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.editor->captions().lines().size() == lines.size(); }));
    EXPECT_FALSE(stage.find(QStringLiteral("captionsList")));

    stage.click(stage.find(QStringLiteral("captionsButton")));
    ASSERT_TRUE(stage.editor->captions().isOpen());
    QQuickItem* list = nullptr;
    ASSERT_TRUE(kivo::test::waitUntil([&] { return (list = stage.find(QStringLiteral("captionsList"))) != nullptr; }));
    QObject* pane = stage.pane->property("model").value<QObject*>();
    const QRectF frame = pane->property("captionsFrame").toRectF();
    EXPECT_EQ(frame, stage.editor->captionsListFrame(EditorLayout { QSizeF(1000, 660) }));
    // Settled, the list hangs from its frame's top, no taller than the frame.
    EXPECT_TRUE(kivo::test::waitUntil([&] { return near(list->mapToScene(QPointF(0, 0)), frame.topLeft()); }));
    EXPECT_EQ(list->width(), frame.width());
    EXPECT_GT(list->height(), 0);
    EXPECT_LE(list->height(), frame.height());

    // Each line's time is on the output timeline of the edit: the sped-up dead air is shorter.
    QQuickItem* first = stage.find(QStringLiteral("time-0"));
    QQuickItem* second = stage.find(QStringLiteral("time-1"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("0:00.4"));
    EXPECT_EQ(second->property("text").toString(), QStringLiteral("0:03.5"));

    // Closed again, the list goes.
    stage.click(stage.find(QStringLiteral("captionsButton")));
    EXPECT_FALSE(stage.editor->captions().isOpen());
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.find(QStringLiteral("captionsList")) == nullptr; }));
}

TEST(EditorPane, ArmingTheVoiceoverShowsTheCardOverThePreview)
{
    EditorPaneStage stage(withQuickDeadAir());
    ASSERT_TRUE(stage.pane);
    EXPECT_FALSE(stage.find(QStringLiteral("voiceoverCard")));
    stage.showAt(5.0);

    stage.click(stage.find(QStringLiteral("voiceoverButton")));
    ASSERT_EQ(stage.editor->voiceover().state().kind, VoiceoverModel::State::Kind::ready);
    QQuickItem* card = nullptr;
    ASSERT_TRUE(kivo::test::waitUntil([&] { return (card = stage.find(QStringLiteral("voiceoverCard"))) != nullptr; }));
    // 604 wide, centred on the preview, its top 78 above the preview's bottom.
    const QRectF preview(24, 62, 1000 - 352, 660 - 274);
    EXPECT_TRUE(kivo::test::waitUntil([&] {
        return near(card->mapToScene(QPointF(0, 0)), QPointF(preview.center().x() - 302, preview.bottom() - 78));
    }));
    EXPECT_EQ(card->width(), 604);
    EXPECT_TRUE(contains(QRectF(0, 0, 1000, 660), card->mapRectToScene(QRectF(0, 0, card->width(), card->height()))));
    QQuickItem* headline = EditorPaneStage::find(card, QStringLiteral("headline"));
    QQuickItem* detail = EditorPaneStage::find(card, QStringLiteral("detail"));
    ASSERT_TRUE(headline && detail);
    EXPECT_EQ(headline->property("text").toString(), QStringLiteral("Talk over the kivo"));
    // The start on the output timeline, as the transport row shows it.
    EXPECT_TRUE(detail->property("text").toString().startsWith(QStringLiteral("Starts at 0:03.5.")))
        << detail->property("text").toString().toStdString();

    // Cancel puts the voiceover back to idle, and the card goes.
    stage.click(EditorPaneStage::find(card, QStringLiteral("button-cancel")));
    EXPECT_EQ(stage.editor->voiceover().state().kind, VoiceoverModel::State::Kind::idle);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.find(QStringLiteral("voiceoverCard")) == nullptr; }));
}

// A caption pass that hears nothing fails with a long sentence in the footer: it wraps
// in the room between the strip and the pane's bottom, beside the look panel, and draws
// over neither. Where it does not fit above the summary it takes the summary's place;
// where it fits nowhere whole, it ends in "…" and says all of it in its tooltip and its
// accessible name.
TEST(EditorPane, ACaptionsFailureStaysInTheFooterUnderTheStrip)
{
    struct Case {
        QSize size;
        bool twoRows; // a zoom and a blur over each other make the strip a row taller
        bool summaryShows;
        bool whole;
        const char* picture; // a cut-out of the footer, or none
    };
    for (const Case& c : {
             // The preview gives the footer the room for the sentence whole over the summary.
             Case { QSize(1216, 760), false, true, true, "captions-failed-wide" },
             Case { QSize(1000, 660), false, true, true, "captions-failed" },
             Case { QSize(760, 660), false, true, true, nullptr },
             Case { QSize(1000, 660), true, true, true, "captions-failed-cut" },
         }) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << (c.twoRows ? " two rows" : ""));
        EditorPaneStage stage({}, c.size);
        ASSERT_TRUE(stage.pane);
        stage.showAt(1.0);
        if (c.twoRows) {
            stage.click(stage.find(QStringLiteral("zoomButton")));
            stage.click(stage.find(QStringLiteral("blurButton")));
            stage.key(Qt::Key_Escape);
            ASSERT_FALSE(stage.editor->hasSelection());
        }
        stage.editor->captions().passRunner
            = [](const QString&, double, CaptionsModel::PassDone done) { done(CaptionEngineRouter::Pass {}); };
        // (The narrow pane's transport row lays its buttons over each other.)
        stage.editor->captions().buttonPressed();
        ASSERT_EQ(stage.editor->captions().state().kind, CaptionsModel::State::Kind::failed);
        const QString sentence = stage.editor->captions().state().sentence;
        ASSERT_TRUE(sentence.startsWith(QStringLiteral("No speech was heard")));
        const QImage picture = stage.settled();

        QQuickItem* strip = stage.find(QStringLiteral("strip"));
        QQuickItem* look = stage.find(QStringLiteral("lookPanel"));
        QQuickItem* text = stage.find(QStringLiteral("problem-0"));
        QQuickItem* summary = stage.find(QStringLiteral("summaryRow"));
        ASSERT_TRUE(strip && look && text && summary);
        ASSERT_EQ(text->property("text").toString(), sentence);
        const auto inScene
            = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        const QRectF shown = inScene(text);
        const double stripBottom = inScene(strip).bottom();
        EXPECT_GE(shown.top(), stripBottom) << "over the strip";
        EXPECT_LE(shown.bottom(), c.size.height() - 16 + 0.01);
        EXPECT_LE(shown.right(), inScene(look).left()) << "over the look panel";
        EXPECT_EQ(summary->isVisible(), c.summaryShows);
        if (c.summaryShows) {
            EXPECT_GE(inScene(summary).top(), shown.bottom());
            EXPECT_LE(inScene(summary).bottom(), c.size.height() - 16 + 0.01);
        }
        EXPECT_EQ(!text->property("truncated").toBool(), c.whole);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(text);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->text(QAccessible::Name), sentence);
        // Under the pointer, a cut sentence shows whole in its tooltip.
        const auto tip = [&](const char* name) { return QQmlProperty::read(text, name, qmlContext(text)); };
        EXPECT_EQ(tip("ToolTip.text").toString(), sentence);
        stage.mouse(QEvent::MouseMove, stage.centre(text), Qt::NoButton);
        if (c.whole)
            EXPECT_FALSE(tip("ToolTip.visible").toBool());
        else
            EXPECT_TRUE(kivo::test::waitUntil([&] { return tip("ToolTip.visible").toBool(); }));
        if (c.picture) {
            const int top = int(stripBottom) - 8;
            EXPECT_TRUE(kivo::test::matchesReference(
                kFolder, c.picture, picture.copy(0, top, c.size.width(), c.size.height() - top)));
        }
    }
}

// However many rows the rail stacks, the footer stands whole under the strip: the
// warning and the summary line, or the selected object's bar. The preview gives the
// room, in the main window at its opening size and at its smallest (the pane lies under
// the window's 52-point top bar).
TEST(EditorPane, TheFooterStaysWholeUnderTheStripWhateverTheRailsRows)
{
    struct Case {
        QSize size;
        int rows; // blurs over one stretch of time, each a rail row of its own
        const char* picture; // a cut-out of the footer, or none
    };
    std::vector<Case> cases;
    for (const QSize size : { QSize(1216, 760 - 52), QSize(980, 640 - 52) })
        for (int rows = 1; rows <= 5; ++rows)
            cases.push_back({ size, rows, nullptr });
    cases[2].picture = "footer-three-rows";
    cases[9].picture = "footer-five-rows-smallest";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << ", " << c.rows << " rows");
        KivoEdits edits;
        for (int i = 0; i < c.rows; ++i) {
            MaskRegion mask;
            mask.id = QUuid::createUuid();
            mask.x = 0.1 + 0.1 * i;
            mask.y = 0.2;
            mask.w = 0.1;
            mask.h = 0.1;
            mask.start = 1.0 + 0.1 * i;
            mask.end = 3.0;
            edits.plan.masks.push_back(mask);
        }
        EditorPaneStage stage(edits, c.size);
        ASSERT_TRUE(stage.pane);
        stage.showAt(1.0);
        stage.editor->captions().passRunner
            = [](const QString&, double, CaptionsModel::PassDone done) { done(CaptionEngineRouter::Pass {}); };
        stage.editor->captions().buttonPressed();
        ASSERT_EQ(stage.editor->captions().state().kind, CaptionsModel::State::Kind::failed);
        const QImage picture = stage.settled();

        QQuickItem* strip = stage.find(QStringLiteral("strip"));
        QQuickItem* preview = stage.find(QStringLiteral("previewStage"));
        QQuickItem* transport = stage.find(QStringLiteral("transportRow"));
        QQuickItem* text = stage.find(QStringLiteral("problem-0"));
        QQuickItem* summary = stage.find(QStringLiteral("summaryRow"));
        ASSERT_TRUE(strip && preview && transport && text && summary);
        auto* controller = qobject_cast<StripController*>(strip->property("controller").value<QObject*>());
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->railHeight(), c.rows * 22 + 2);
        const auto inScene
            = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        const double stripBottom = inScene(strip).top() + std::max(strip->height(), controller->filmY() + 60);
        EXPECT_GE(preview->height(), 1);
        EXPECT_LE(inScene(preview).bottom() + 8, inScene(transport).top() + 0.01);
        EXPECT_LE(inScene(transport).bottom() + 8, inScene(strip).top() + 0.01);
        EXPECT_GE(inScene(text).top(), stripBottom) << "the warning over the strip";
        EXPECT_FALSE(text->property("truncated").toBool()) << "the warning cut";
        ASSERT_TRUE(summary->isVisible()) << "the summary gave way";
        EXPECT_GE(inScene(summary).top(), inScene(text).bottom());
        EXPECT_LE(inScene(summary).bottom(), c.size.height() - 16 + 0.01);
        if (c.picture) {
            const int top = int(inScene(transport).top());
            EXPECT_TRUE(kivo::test::matchesReference(
                kFolder, c.picture, picture.copy(0, top, c.size.width(), c.size.height() - top)));
        }

        // The bar of a selected blur stands in the footer too.
        for (const StripObject& o : stage.editor->stripObjects())
            if (o.kind == StripObject::Kind::blur) {
                stage.editor->select(o);
                break;
            }
        QQuickItem* slot = stage.find(QStringLiteral("objectBarSlot"));
        ASSERT_TRUE(slot);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.find(QStringLiteral("objectBar")) != nullptr; }));
        // Where it rests, whatever its entrance.
        const QRectF bar(inScene(slot).topLeft(), QSizeF(1, 38));
        EXPECT_GE(bar.top(), stripBottom) << "the bar over the strip";
        EXPECT_LE(bar.bottom(), c.size.height() - 8 + 0.01);
    }
}

// The time readout's digits are fixed in width: every digit gives the readout the same
// width, so the length after it never moves as the time runs (the 4 overhangs its
// advance, and a text that counted that moved the length by a pixel).
TEST(EditorPane, TheTimeReadoutKeepsItsWidthWhateverTheDigits)
{
    EditorPaneStage stage;
    ASSERT_TRUE(stage.pane);
    QQuickItem* now = stage.find(QStringLiteral("timeNow"));
    QQuickItem* length = stage.find(QStringLiteral("timeLength"));
    ASSERT_TRUE(now && length);
    for (const QString& shape : { QStringLiteral("0:0d.d"), QStringLiteral("d:dd.d"), QStringLiteral("dd:dd.d") }) {
        std::optional<std::pair<double, double>> first;
        for (char digit = '0'; digit <= '9'; ++digit) {
            QString text = shape;
            text.replace(QLatin1Char('d'), QLatin1Char(digit));
            now->setProperty("text", text);
            // A frame drawn lays the row out anew.
            stage.window.grabWindow();
            const std::pair<double, double> laid { now->width(), length->mapToScene(QPointF(0, 0)).x() };
            if (!first)
                first = laid;
            EXPECT_EQ(laid, *first) << text.toStdString() << " is " << laid.first << " wide, the length at "
                                    << laid.second;
        }
    }
}

// The transport row's three groups may touch on a narrow row but never lie over each
// other: at the main window's smallest and at its opening size, with "Captions" and with
// the longer title of a transcription under way, each pill stands clear of the others and
// 10 points from the next group, the transport group keeps its 190 points, and a click
// on each pill's middle reaches that pill.
TEST(EditorPane, TheTransportPillsNeverLieOverEachOther)
{
    for (const QSize size : { QSize(980, 640 - 52), QSize(1216, 760 - 52) })
        for (const bool transcribing : { false, true }) {
            SCOPED_TRACE(testing::Message() << size.width() << (transcribing ? ", transcribing" : ", captions"));
            EditorPaneStage stage({}, size);
            ASSERT_TRUE(stage.pane);
            stage.showAt(1.0);
            int passes = 0;
            stage.editor->captions().passRunner
                = [&](const QString&, double, CaptionsModel::PassDone) { ++passes; }; // never done
            if (transcribing) {
                stage.editor->captions().buttonPressed();
                ASSERT_EQ(stage.editor->captions().state().kind, CaptionsModel::State::Kind::transcribing);
                passes = 0;
            }
            stage.settled();
            const auto inScene
                = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
            QQuickItem* row = stage.find(QStringLiteral("transportRow"));
            QQuickItem* readout = stage.find(QStringLiteral("timeReadout"));
            ASSERT_TRUE(row && readout);
            const QStringList names { QStringLiteral("voiceoverButton"), QStringLiteral("captionsButton"),
                QStringLiteral("zoomButton"), QStringLiteral("cutButton"), QStringLiteral("blurButton") };
            std::vector<QRectF> pills;
            for (const QString& name : names) {
                QQuickItem* pill = stage.find(name);
                ASSERT_TRUE(pill) << name.toStdString();
                pills.push_back(inScene(pill));
            }
            const QRectF whole = inScene(row);
            EXPECT_GE(pills[0].left(), whole.left() + 190 + 10 - 0.01) << "over the transport group";
            EXPECT_GE(pills[0].left(), inScene(readout).right());
            EXPECT_LE(pills[1].right() + 10, pills[2].left() + 0.01) << "the middle group over the right one";
            EXPECT_LE(pills[4].right(), whole.right() + 0.01);
            for (size_t i = 0; i < pills.size(); ++i)
                for (size_t j = i + 1; j < pills.size(); ++j)
                    EXPECT_FALSE(pills[i].intersects(pills[j])) << names[int(i)].toStdString() << " and "
                                                                << names[int(j)].toStdString();
            if (transcribing) {
                // The title stays the model's, whole for the tooltip-less eye of a reader.
                QQuickItem* captions = stage.find(QStringLiteral("captionsButton"));
                EXPECT_TRUE(captions->property("text").toString().startsWith(QStringLiteral("Transcribing")));
            }

            // A click on the captions pill's middle reaches the captions, not the zoom.
            const size_t zoomsBefore = stage.document->edits().plan.zooms.size();
            stage.click(pills[1].center());
            EXPECT_EQ(stage.document->edits().plan.zooms.size(), zoomsBefore) << "the click went to Zoom";
            if (!transcribing)
                EXPECT_EQ(passes, 1) << "the click missed Captions";
            stage.click(pills[2].center());
            EXPECT_EQ(stage.document->edits().plan.zooms.size(), zoomsBefore + 1);
        }
}

// A new blur box is put where it shows: with a zoom on screen at the playhead it lies in
// the part of the picture the zoom shows, as it would lie unzoomed, and comes as one undo
// step; without one it takes its usual place. A selected box in the part the zoom leaves
// out is not drawn outside the preview.
TEST(EditorPane, ANewBlurBoxLiesInThePartAZoomShows)
{
    KivoEdits edits;
    ZoomBlock zoom;
    zoom.id = QUuid::createUuid();
    zoom.start = 1.0;
    zoom.end = 4.0;
    zoom.centerX = 0.2;
    zoom.centerY = 0.75;
    zoom.scale = 2.5;
    edits.plan.zooms.push_back(zoom);
    EditorPaneStage stage(edits);
    ASSERT_TRUE(stage.pane);
    KivoDocument& document = *stage.document;
    const auto inScene
        = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    QQuickItem* card = stage.find(QStringLiteral("previewCard"));
    QQuickItem* preview = stage.find(QStringLiteral("previewStage"));
    QQuickItem* box = stage.find(QStringLiteral("blurBox"));
    ASSERT_TRUE(card && preview && box);

    struct Case {
        double at;
        bool zoomed;
    };
    for (const Case c : { Case { 2.5, true }, Case { 6.0, false } }) {
        SCOPED_TRACE(c.at);
        stage.showAt(c.at);
        stage.settled();
        ASSERT_EQ(document.edits().plan.masks.size(), 0u);
        stage.click(stage.find(QStringLiteral("blurButton")));
        ASSERT_EQ(document.edits().plan.masks.size(), 1u);
        const MaskRegion mask = document.edits().plan.masks.front();
        ASSERT_TRUE(kivo::test::waitUntil([&] { return box->isVisible(); }));
        const QRectF drawn = inScene(box);
        EXPECT_TRUE(inScene(card).contains(drawn)) << "the box outside the picture";
        if (c.zoomed) {
            // Smaller on the recording by what the zoom enlarges, so about as large on the screen.
            EXPECT_LT(mask.w, 0.2272727 * 0.6);
            EXPECT_LT(mask.h, 0.0848485 * 0.6);
        } else {
            EXPECT_NEAR(mask.x, 0.5757576, 1e-6);
            EXPECT_NEAR(mask.y, 0.2860606, 1e-6);
            EXPECT_NEAR(mask.w, 0.2272727, 1e-6);
            EXPECT_NEAR(mask.h, 0.0848485, 1e-6);
        }
        document.undo();
        EXPECT_TRUE(document.edits().plan.masks.empty()) << "more than one undo step";
    }

    // A box the zoom leaves out: drawn nowhere beyond the preview.
    stage.showAt(2.5);
    const QImage without = stage.settled();
    const QUuid outside = document.addBlur(2.0);
    document.moveBlur(outside, 0.45, 0.7);
    for (const StripObject& o : stage.editor->stripObjects())
        if (o.kind == StripObject::Kind::blur)
            stage.editor->select(o);
    ASSERT_TRUE(stage.editor->hasSelection());
    const QImage with = stage.settled();
    const QRect stageRect = inScene(preview).toAlignedRect();
    int differ = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (!stageRect.contains(x, y) && with.pixel(x, y) != without.pixel(x, y))
                ++differ;
    // The strip shows the new pill; the rest of the pane, the look panel's rows among it, is unchanged.
    QQuickItem* look = stage.find(QStringLiteral("lookPanel"));
    ASSERT_TRUE(look);
    const QRect lookRect = inScene(look).toAlignedRect();
    int overLook = 0;
    for (int y = lookRect.top(); y <= lookRect.bottom(); ++y)
        for (int x = lookRect.left(); x <= lookRect.right(); ++x)
            if (with.rect().contains(x, y) && !stageRect.contains(x, y) && with.pixel(x, y) != without.pixel(x, y))
                ++overLook;
    EXPECT_EQ(overLook, 0) << differ << " pixels changed outside the preview";
}
