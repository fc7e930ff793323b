// kivo-test-needs: display
// The editor screen on a screen of scale 2: the player is told the picture's size in
// pixels, and handle drags measure in points, as at scale 1.

#include "EditorPaneStage.h"
#include "EditorTestSupport.h"

#include "ui/editor/PreviewStageModel.h"
#include "support/ViewStage.h"

using namespace Surfaces;
using editor_test::EditorPaneStage;
using editor_test::undoSteps;

namespace
{

const bool kScaled = kivo::test::drawInSoftware(2);

} // namespace

TEST(EditorPaneScaled, ThePlayerDrawsAtThePixelSizeAndDragsMeasureInPoints)
{
    EditorPaneStage stage({}, QSize(900, 600));
    ASSERT_TRUE(stage.pane);
    ASSERT_EQ(stage.window.devicePixelRatio(), 2);
    QQuickItem* card = stage.find(QStringLiteral("previewCard"));
    ASSERT_TRUE(card);
    const QSizeF slot(card->width(), card->height());
    EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.editor->player().viewPixels() == slot * 2; }))
        << stage.editor->player().viewPixels().width() << " for a slot " << slot.width() << " points wide";

    stage.showAt(1.0);
    stage.click(stage.find(QStringLiteral("zoomButton")));
    QQuickItem* aim = stage.find(QStringLiteral("aimFrame"));
    ASSERT_TRUE(aim);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return aim->isVisible(); }));
    const ZoomBlock before = stage.document->edits().plan.zooms.front();
    const QPointF from = stage.centre(aim);
    stage.drag(from, from + QPointF(30, 0));
    const ZoomBlock after = stage.document->edits().plan.zooms.front();
    // 30 points across a slot so many points wide, whatever the pixels.
    auto* model = stage.find(QStringLiteral("previewStage"))->property("model").value<PreviewStageModel*>();
    ASSERT_TRUE(model);
    EXPECT_NEAR(after.centerX - before.centerX, model->layout().unitDelta(QSizeF(30, 0), 1).x(), 1e-9);
    EXPECT_EQ(undoSteps(*stage.document), 2);
}
