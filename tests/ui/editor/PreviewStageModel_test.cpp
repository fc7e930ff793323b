// The preview stage's handle drags over a real kivo opened for editing: each drag is one
// undo step set from the value at its start plus the whole travel, and playback or a new
// selection closes a drag in progress with what it did so far.

#include "EditorPaneStage.h"
#include "EditorTestSupport.h"

#include "edit/EditPlanJson.h"
#include "ui/editor/PreviewStageModel.h"

using kivo::test::kEventCeiling;
using namespace Surfaces;
using editor_test::undoSteps;

namespace
{

struct Opened {
    QString folder = kivo::test::freshFolder(QStringLiteral("stage"));
    RawKivo kivo;
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<LookStore> store;
    std::unique_ptr<EditorModel> editor;
    PreviewStageModel stage;

    Opened()
    {
        kivo = editor_test::copyOfFixture(folder);
        auto opened = KivoDocument::open(kivo.movieURL, kivo.duration, false, [] { return KivoEdits {}; });
        document = std::move(opened.document());
        store = std::make_unique<LookStore>(QDir(folder).filePath(QStringLiteral("looks.json")));
        editor = std::make_unique<EditorModel>(*document, *store, QStringLiteral("Fixture"), QStringLiteral("Today"),
            QStringList {}, std::make_shared<editor_test::NoRecorder>(), CaptionsModel::Transcriber {}, 0.4);
        QFuture<void> load = editor->player().load();
        EXPECT_TRUE(kivo::test::waitUntil([&] { return load.isFinished(); }, kEventCeiling));
        stage.setSize(QSizeF(640, 400));
        stage.setEditor(editor.get());
    }
    MaskRegion mask() const { return document->edits().plan.masks.front(); }
};

} // namespace

TEST(PreviewStageModel, OneDragIsOneStepAndANewPressIsAnother)
{
    Opened o;
    o.editor->player().seek(1.0);
    o.editor->addBlur();
    ASSERT_EQ(o.stage.handleKind(), QStringLiteral("blur"));
    const MaskRegion start = o.mask();

    // Many moves of one press: set from the start, never summed.
    for (double dx : { 10.0, 40.0, 20.0 })
        o.stage.dragHandle(QStringLiteral("move"), QPointF(100, 100), QPointF(dx, 0));
    const MaskRegion one = o.mask();
    const QPointF d = o.stage.layout().unitDelta(QSizeF(20, 0), 1);
    EXPECT_NEAR(one.x, start.x + d.x(), 1e-9);
    // A new press opens a new step, from the value where the last one ended.
    o.stage.dragHandle(QStringLiteral("move"), QPointF(300, 100), QPointF(20, 0));
    EXPECT_NEAR(o.mask().x, one.x + d.x(), 1e-9);
    // Another handle is another step too.
    o.stage.dragHandle(QStringLiteral("resize"), QPointF(300, 100), QPointF(20, 0));
    EXPECT_GT(o.mask().w, start.w);
    o.stage.endHandleDrag();
    EXPECT_FALSE(o.stage.dragging());

    // Added, moved, moved, resized.
    EXPECT_EQ(undoSteps(*o.document), 4);
}

TEST(PreviewStageModel, PlaybackOrANewSelectionClosesTheDrag)
{
    Opened o;
    o.editor->player().seek(1.0);
    o.editor->addBlur();
    o.stage.dragHandle(QStringLiteral("move"), QPointF(100, 100), QPointF(30, 0));
    ASSERT_TRUE(o.stage.dragging());
    o.editor->player().play();
    EXPECT_FALSE(o.stage.dragging()) << "playing ends the drag";
    EXPECT_TRUE(o.stage.handleKind().isEmpty()) << "no handles while playing";
    // A move that arrives while playing changes nothing.
    const MaskRegion before = o.mask();
    o.stage.dragHandle(QStringLiteral("move"), QPointF(100, 100), QPointF(60, 0));
    EXPECT_EQ(o.mask(), before);
    o.editor->player().pause();

    o.stage.dragHandle(QStringLiteral("move"), QPointF(100, 100), QPointF(-30, 10));
    ASSERT_TRUE(o.stage.dragging());
    o.editor->select(std::nullopt);
    EXPECT_FALSE(o.stage.dragging()) << "a new selection ends the drag";
    // Moves for a selection that is gone do nothing.
    const MaskRegion kept = o.mask();
    o.stage.dragHandle(QStringLiteral("move"), QPointF(100, 100), QPointF(60, 0));
    EXPECT_EQ(o.mask(), kept);
    EXPECT_FALSE(o.stage.dragging());

    // Added, the drag closed by playback, the drag closed by the selection.
    EXPECT_EQ(undoSteps(*o.document), 3);
}

TEST(PreviewStageModel, TheAimFrameShowsOnlyForAZoomBeingAimed)
{
    Opened o;
    o.editor->player().seek(2.0);
    o.editor->addZoom();
    ASSERT_TRUE(o.editor->isAiming());
    EXPECT_EQ(o.stage.handleKind(), QStringLiteral("aim"));
    EXPECT_TRUE(o.stage.aimLabel().endsWith(QStringLiteral("× · drag to aim")));
    const ZoomBlock z = o.document->edits().plan.zooms.front();
    o.stage.dragHandle(QStringLiteral("aim"), QPointF(200, 200), QPointF(-40, 30));
    const QPointF d = o.stage.layout().unitDelta(QSizeF(-40, 30), 1);
    const ZoomBlock aimed = o.document->edits().plan.zooms.front();
    EXPECT_NEAR(aimed.centerX, std::clamp(z.centerX + d.x(), 0.0, 1.0), 1e-9);
    o.stage.endHandleDrag();

    // A blur or move handle means nothing for a zoom.
    const ZoomBlock now = o.document->edits().plan.zooms.front();
    o.stage.dragHandle(QStringLiteral("resize"), QPointF(200, 200), QPointF(50, 50));
    EXPECT_EQ(o.document->edits().plan.zooms.front(), now);
    o.stage.dragHandle(QStringLiteral("wiggle"), QPointF(200, 200), QPointF(50, 50));
    EXPECT_FALSE(o.stage.dragging());
    EXPECT_EQ(undoSteps(*o.document), 2);
}
