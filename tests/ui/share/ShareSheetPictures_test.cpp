// kivo-test-needs: display
// The share sheet in each phase as a person sees it, drawn in its real window (Xvfb,
// Mesa's software OpenGL) over a fixture kivo and an engine whose progress the test
// sets, compared with tests/ui/share/references. KIVO_WRITE_REFERENCES=1 redraws the
// pictures; look at each one before committing it.

#include "ShareRig.h"

#include "support/ReferencePicture.h"

#include <QPromise>

using kivo::test::kEventCeiling;
using namespace share_test;

namespace
{

const QString kFolder = QStringLiteral("tests/ui/share/references");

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
