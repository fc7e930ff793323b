// kivo-test-needs: display
// The share sheet in each phase as a person sees it, drawn in its real window (Xvfb,
// Mesa's software OpenGL) over a fixture kivo and an engine whose progress the test
// sets, compared with tests/ui/share/references. KIVO_WRITE_REFERENCES=1 redraws the
// pictures; look at each one before committing it.

#include "ShareRig.h"

#include "design/PrototypeSpring.h"
#include "support/ReferencePicture.h"
#include "support/SteppedAnimations.h"
#include "support/ViewStage.h"

#include <QPromise>

using kivo::test::kEventCeiling;
using namespace share_test;

namespace
{

const QString kFolder = QStringLiteral("tests/ui/share/references");

using kivo::test::ViewStage;

// An engine whose progress and end the test sets.
class HeldEngine : public ShareEngine
{
public:
    HeldEngine()
        : ShareEngine(ShareEngine::Environment {})
    {
    }

    QFuture<ShareOutcome> share(const ShareKivo&, ShareKind, ShareQuality, const ShareDestination&) override
    {
        setRunning(true);
        promise_ = std::make_shared<QPromise<ShareOutcome>>();
        promise_->start();
        return promise_->future();
    }
    void publish(std::vector<ShareStage> stages, double fraction, const QString& footline)
    {
        ShareProgress progress;
        progress.stages = std::move(stages);
        progress.fraction = fraction;
        progress.footline = footline;
        publishProgress(progress);
    }
    void end(const ShareOutcome& outcome)
    {
        finish(outcome);
        promise_->addResult(outcome);
        promise_->finish();
    }

private:
    std::shared_ptr<QPromise<ShareOutcome>> promise_;
};

using State = ShareStage::State;

std::vector<ShareStage> stages(State frames, State captions, State write)
{
    return {
        { ShareStage::ID::read, "Read the recording", "0:02", State::done, false },
        { ShareStage::ID::edit, "Apply the edit", "1 zoom", State::done, false },
        { ShareStage::ID::frames, "Draw the frames", "60 of 120", frames, false },
        { ShareStage::ID::captions, "Burn in captions", "none", captions, true },
        { ShareStage::ID::write, "Write the MP4", "", write, false },
    };
}

struct PictureRig {
    HeldEngine* engine = nullptr;
    std::unique_ptr<ShareRig> rig;

    PictureRig()
    {
        kivo::test::FixtureKivo spec;
        spec.size = QSize(320, 180);
        spec.seconds = 2;
        auto held = std::make_unique<HeldEngine>();
        engine = held.get();
        rig = std::make_unique<ShareRig>(spec, std::move(held));
        rig->show(QStringLiteral("Standup demo"));
        // The staged poster lands on its own time.
        EXPECT_TRUE(waitUntil([&] { return rig->model->drawnPosterShown(); }, kEventCeiling));
    }

    void save()
    {
        rig->view().act(QStringLiteral("save"));
        EXPECT_TRUE(waitUntil([&] { return rig->model->engineRan(); }, 5000));
    }
};

} // namespace

TEST(ShareSheetPictures, Choosing)
{
    PictureRig p;
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "choosing", p.rig->settled()));
    // A GIF: the tiles read Small, Medium and Large.
    p.rig->view().chooseKind(QStringLiteral("gif"));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "choosing-gif", p.rig->settled()));
    // The original: shape and quality dimmed, the estimate line not.
    p.rig->view().chooseKind(QStringLiteral("original"));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "choosing-original", p.rig->settled()));
}

TEST(ShareSheetPictures, ExportingThenDone)
{
    PictureRig p;
    p.save();
    p.engine->publish(stages(State::done, State::skipped, State::waiting), 0.5, "60 of 120 frames \u00B7 0:02 left");
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "exporting", p.rig->settled()));
    p.engine->publish(stages(State::done, State::skipped, State::done), 1, "Done");
    p.engine->end(ShareOutcome::finished(
        p.rig->folder + "/Standup demo.mp4", 2'412'345, 2'100'000, false, QStringLiteral("Shared at 720p.")));
    ASSERT_TRUE(waitUntil([&] { return p.rig->view().phase() == "done"; }, 5000));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "done", p.rig->settled()));
}

TEST(ShareSheetPictures, FailedBeforeAndAfterTheStages)
{
    {
        PictureRig p;
        p.save();
        p.engine->end(ShareOutcome::failed(QStringLiteral(
            "This kivo is already being shared. Wait for that to finish, then share again.")));
        ASSERT_TRUE(waitUntil([&] { return p.rig->view().phase() == "failed"; }, 5000));
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "failed-callout", p.rig->settled()));
    }
    PictureRig p;
    p.save();
    p.engine->publish(stages(State::failed, State::waiting, State::waiting), 0.3, "");
    p.engine->end(ShareOutcome::failed(QStringLiteral(
        "The file could not be written: the disk is full. Nothing was saved and your kivo is untouched. "
        "Check there is free space where it saves, then share again.")));
    ASSERT_TRUE(waitUntil([&] { return p.rig->view().phase() == "failed"; }, 5000));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "failed-stages", p.rig->settled()));
}

TEST(ShareSheetPictures, Stopped)
{
    PictureRig p;
    p.save();
    p.engine->publish(stages(State::done, State::waiting, State::waiting), 0.42, "50 of 120 frames");
    p.rig->view().cancelKey();
    p.engine->end(ShareOutcome::stopped());
    ASSERT_TRUE(waitUntil([&] { return p.rig->view().phase() == "stopped"; }, 5000));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "stopped", p.rig->settled()));
}

// The share sheet's motion on an animation clock moved by hand: a new kind moves the Kind
// row's selection on the kind spring while the size figure rolls its new value in from
// below; the failure callout fades in rising 4 points on the phase spring, and leaves the
// same way keeping its words.
TEST(ShareSheetMotion, TheKindSpringsTheSizeRollsAndTheCalloutRises)
{
    PictureRig p;
    p.rig->settled();
    kivo::test::SteppedAnimations clock;
    const DampedSpring kindSpring { 0.3, 0.84 };
    const DampedSpring phaseSpring { 0.46, 0.84 };
    const int kindMs = int(std::lround(kindSpring.settlingSeconds() * 1000));
    const int phaseMs = int(std::lround(phaseSpring.settlingSeconds() * 1000));

    {
        SCOPED_TRACE("a new kind");
        QQuickItem* kinds = p.rig->find(QStringLiteral("kindRow"));
        QQuickItem* figure = p.rig->find(QStringLiteral("estimateFigure"));
        ASSERT_TRUE(kinds && figure);
        QQuickItem* shown = ViewStage::findIn(figure, QStringLiteral("estimate"));
        QQuickItem* leaving = ViewStage::findIn(figure, QStringLiteral("estimateLeaving"));
        ASSERT_TRUE(shown && leaving);
        // The selected fill of each segment, in order (movie, GIF, original).
        std::vector<QQuickItem*> fills;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName() == QStringLiteral("segmentFill"))
                fills.push_back(item);
            for (QQuickItem* child : item->childItems())
                collect(child);
        };
        collect(kinds);
        ASSERT_EQ(fills.size(), 3u);
        std::sort(fills.begin(), fills.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        ASSERT_EQ(fills[0]->opacity(), 1);
        ASSERT_EQ(fills[1]->opacity(), 0);
        const QString before = shown->property("text").toString();
        const double rise = figure->property("rise").toDouble();
        ASSERT_GT(rise, 0);

        p.rig->view().chooseKind(QStringLiteral("gif"));
        const QString after = shown->property("text").toString();
        ASSERT_NE(after, before);
        EXPECT_EQ(leaving->property("text").toString(), before);
        EXPECT_EQ(shown->opacity(), 0);
        EXPECT_NEAR(shown->y(), rise, 1e-6);
        clock.step(kindMs / 4);
        double e = kindSpring.eased(0.25);
        EXPECT_NEAR(fills[1]->opacity(), e, 0.03);
        EXPECT_NEAR(fills[0]->opacity(), 1 - e, 0.03);
        EXPECT_NEAR(shown->y(), rise * (1 - e), 0.03 * rise);
        EXPECT_NEAR(leaving->y(), -rise * e, 0.03 * rise);
        EXPECT_NEAR(shown->opacity(), std::min(e, 1.0), 0.03);
        clock.step(kindMs / 4);
        e = kindSpring.eased(0.5);
        EXPECT_NEAR(fills[1]->opacity(), std::min(e, 1.0), 0.03);
        EXPECT_NEAR(shown->y(), rise * (1 - e), 0.03 * rise);
        clock.run(kindMs);
        EXPECT_EQ(fills[1]->opacity(), 1);
        EXPECT_EQ(fills[0]->opacity(), 0);
        EXPECT_EQ(shown->y(), 0);
        EXPECT_EQ(shown->opacity(), 1);
        EXPECT_FALSE(leaving->isVisible());
    }
    {
        SCOPED_TRACE("the failure callout");
        QQuickItem* callout = p.rig->find(QStringLiteral("failureCallout"));
        ASSERT_TRUE(callout);
        EXPECT_FALSE(callout->isVisible());
        const auto rise = [&] { return callout->mapToItem(callout->parentItem(), QPointF()).y() - callout->y(); };
        p.save();
        const QString sentence = QStringLiteral("This kivo is already being shared. Wait for that to finish, then share again.");
        p.engine->end(ShareOutcome::failed(sentence));
        ASSERT_TRUE(waitUntil([&] { return p.rig->view().phase() == "failed"; }, 5000));
        EXPECT_TRUE(callout->isVisible());
        EXPECT_EQ(callout->opacity(), 0);
        EXPECT_NEAR(rise(), 4, 1e-6);
        clock.step(phaseMs / 4);
        double e = phaseSpring.eased(0.25);
        EXPECT_NEAR(callout->opacity(), std::min(e, 1.0), 0.03);
        EXPECT_NEAR(rise(), 4 * (1 - e), 0.12);
        clock.run(phaseMs);
        EXPECT_EQ(callout->opacity(), 1);
        EXPECT_EQ(rise(), 0);

        // "Try again" takes the sheet back to its choices; the callout leaves with its words.
        p.rig->view().act(QStringLiteral("tryAgain"));
        ASSERT_EQ(p.rig->view().phase(), "choosing");
        EXPECT_TRUE(callout->isVisible());
        QQuickItem* text = ViewStage::findIn(callout, QStringLiteral("calloutText"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString(), sentence);
        clock.step(phaseMs / 2);
        e = phaseSpring.eased(0.5);
        EXPECT_NEAR(callout->opacity(), std::clamp(1 - e, 0.0, 1.0), 0.03);
        EXPECT_NEAR(rise(), 4 * e, 0.12);
        clock.run(phaseMs);
        EXPECT_FALSE(callout->isVisible());
    }
}
