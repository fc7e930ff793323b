// kivo-test-needs: display
//
// A recording stopped through the recording controller, on the path the app itself
// installs at launch, opens at once in the main window's real model: the kivo is
// listed, the main window comes up with it open in the editor, and the staged moment's
// hand-over plays it from there. The staged movie is rendered only after the moment,
// a quit waits for it, and a raw original that is not kept goes only once its staged
// movie is there, never from under the editor.

#include "../capture/XScene.h"
#include "support/FixtureKivo.h"

#include "app/RecordingWiring.h"
#include "app/StopFlow.h"
#include "app/WindowRouter.h"
#include "platform/defaults/Defaults.h"
#include "platform/tasks/FreedMemory.h"
#include "recording/RecordingController.h"
#include "ui/editor/EditorModel.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/main-window/MainWindow4Model.h"

#include <QFileInfo>
#include <QTimer>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;
using Kind = RecordingController::Phase::Kind;

namespace
{

QString stagedOf(const QString& movie)
{
    return QString(movie).replace(QStringLiteral(".mov"), QStringLiteral(".staged.mov"));
}

class StopFlowOpensTheKivo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        capture_test::setCaptureDefaults();
        platform::Defaults::standard().set(QStringLiteral("countdown"), false);
        Surfaces::MainWindow4Model::setShared(&model);
        // The main window opens as the router opens it; the reveal is only kept.
        builtIn = WindowRouter::shared().presenter;
        WindowRouter::shared().presenter = [this](const WindowRouter::Destination& destination) {
            if (const auto* request = destination.stagedMomentRequest()) {
                reveals.push_back(*request);
                stagedAtReveal.push_back(lastMovie() && QFileInfo::exists(stagedOf(*lastMovie())));
            } else if (destination.kind() == WindowRouter::Destination::Kind::home) {
                Surfaces::MainWindow4Controller::shared().show();
            }
        };
        RecordingWiring::install(nullptr);
        StopFlow::installStagingBeside(controller);
    }

    void TearDown() override
    {
        Surfaces::MainWindow4Controller::shared().close();
        WindowRouter::shared().presenter = builtIn;
        Surfaces::MainWindow4Model::setShared(nullptr);
        platform::Defaults::standard().remove(QStringLiteral("countdown"));
        platform::Defaults::standard().remove(QStringLiteral("keepRaw"));
    }

    std::optional<QString> lastMovie() const
    {
        return controller.lastKivo() ? std::optional(controller.lastKivo()->movieURL) : std::nullopt;
    }

    void recordAndStop(int ms)
    {
        controller.record(CaptureSubject::display());
        ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, kEventCeiling));
        capture_test::spin(ms);
        controller.finishRolling(std::nullopt);
    }

    // Notes, every 10 ms, a raw original gone while its staged movie is not there.
    void watchTheRawOriginal(const QString& movie)
    {
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [this, movie] {
            if (!QFileInfo::exists(movie) && !QFileInfo::exists(stagedOf(movie)))
                rawGoneEarly = true;
        });
        watch.start();
    }

    Surfaces::MainWindow4Model model;
    RecordingController controller;
    WindowRouter::Presenter builtIn;
    std::vector<Surfaces::StagedMoment::Request> reveals;
    std::vector<bool> stagedAtReveal;
    QTimer watch;
    bool rawGoneEarly = false;
};

} // namespace

TEST_F(StopFlowOpensTheKivo, AStoppedRecordingOpensAtOnceAndIsStagedOnceItsMomentIsOver)
{
    recordAndStop(1500);

    ASSERT_TRUE(waitUntil([&] { return model.editor() != nullptr && !reveals.empty(); }, kEventCeiling))
        << model.toastText().toStdString();
    ASSERT_TRUE(controller.lastKivo().has_value());
    const QString movie = controller.lastKivo()->movieURL;
    EXPECT_EQ(model.openKivoID(), QFileInfo(movie).completeBaseName());
    EXPECT_EQ(model.mode(), Surfaces::MainWindow4Model::Mode::editor);
    EXPECT_GT(model.editor()->document().duration(), 1.0);
    EXPECT_EQ(controller.phase().kind(), Kind::idle) << "settled before the moment: a new recording may start";
    // The editor opens unseen under the moment; the main window comes up at its settling.
    EXPECT_FALSE(Surfaces::MainWindow4Controller::shared().isShown());
    reveals.front().onSettle();
    EXPECT_TRUE(Surfaces::MainWindow4Controller::shared().isShown());
    const auto* card = model.card(QFileInfo(movie).completeBaseName());
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isEditable);
    // Nothing was staged ahead of the moment, and nothing is while it plays.
    EXPECT_EQ(stagedAtReveal, std::vector<bool> { false });
    EXPECT_FALSE(controller.lastStagedURL().has_value());

    // The reveal borrows the editor's player and hands it back, playing; the staged
    // movie follows.
    const auto playback = reveals.front().playback();
    ASSERT_TRUE(playback);
    const unsigned long long givenBackBeforeStaging = platform::tasks::timesFreedMemoryGivenBack();
    reveals.front().onHandOver(0.2);
    EXPECT_TRUE(waitUntil([&] { return model.editor()->player().isPlaying(); }, kEventCeiling));
    model.editor()->player().pause();
    ASSERT_TRUE(waitUntil([&] { return controller.lastStagedURL().has_value(); }, kEventCeiling));
    EXPECT_GT(platform::tasks::timesFreedMemoryGivenBack(), givenBackBeforeStaging)
        << "what the staging freed stays with the editor";
    EXPECT_EQ(*controller.lastStagedURL(), stagedOf(movie));
    EXPECT_TRUE(QFileInfo::exists(stagedOf(movie)));
    EXPECT_TRUE(QFileInfo::exists(movie)) << "the original is kept by default";
    EXPECT_FALSE(controller.needsFinalizeBeforeQuit());
}

TEST_F(StopFlowOpensTheKivo, AQuitDuringTheMomentWaitsForTheStagedMovie)
{
    kivo::test::FixtureKivo fixture;
    fixture.name = QStringLiteral("Quit during the moment");
    fixture.seconds = 2;
    const auto kivo = fixture.make(RecordingController::kivosFolder());
    ASSERT_TRUE(kivo.has_value()) << kivo.error().toStdString();
    controller.onKivoFinished()(*kivo, std::nullopt, CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return !reveals.empty(); }, kEventCeiling));
    EXPECT_TRUE(controller.needsFinalizeBeforeQuit()) << "a quit now has a staged movie to wait for";

    bool quitMayGoOn = false;
    bool stagedWhenItDid = false;
    controller.finalizeForQuit([&] {
        quitMayGoOn = true;
        stagedWhenItDid = QFileInfo::exists(stagedOf(kivo->movieURL));
    });
    EXPECT_FALSE(quitMayGoOn);
    ASSERT_TRUE(waitUntil([&] { return quitMayGoOn; }, kEventCeiling));
    EXPECT_TRUE(stagedWhenItDid);
    EXPECT_TRUE(QFileInfo::exists(kivo->movieURL));
    // The moment's end, after the quit went on, starts nothing more.
    reveals.front().onHandOver(0.2);
    capture_test::spin(300);
    EXPECT_FALSE(controller.needsFinalizeBeforeQuit());
}

TEST_F(StopFlowOpensTheKivo, ARawOriginalNotKeptGoesOnlyOnceStagedAndNeverFromUnderTheEditor)
{
    platform::Defaults::standard().set(QStringLiteral("keepRaw"), false);
    const struct {
        const char* what;
        bool quitWhileRolling;
        bool rawLeft;
    } cases[] = {
        // Nothing opens while the app quits: the staged movie takes the original's place.
        { "quit while rolling", true, false },
        // The editor holds the kivo open: the person's edits go to the original.
        { "stopped and opened", false, true },
    };
    std::optional<QString> movie;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reveals.clear();
        stagedAtReveal.clear();
        rawGoneEarly = false;
        controller.record(CaptureSubject::display());
        ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, kEventCeiling));
        ASSERT_TRUE(waitUntil([&] { return controller.captureSession() != nullptr; }, kEventCeiling));
        capture_test::spin(1200);
        bool quitMayGoOn = false;
        bool stagedWhenItDid = false;
        if (c.quitWhileRolling) {
            controller.finalizeForQuit([&] {
                quitMayGoOn = true;
                stagedWhenItDid = lastMovie() && QFileInfo::exists(stagedOf(*lastMovie()));
            });
        } else {
            controller.finishRolling(std::nullopt);
        }
        ASSERT_TRUE(waitUntil([&] { return lastMovie() && lastMovie() != movie; }, kEventCeiling));
        movie = lastMovie();
        watchTheRawOriginal(*movie);
        if (c.quitWhileRolling) {
            ASSERT_TRUE(waitUntil([&] { return quitMayGoOn; }, kEventCeiling));
            EXPECT_TRUE(stagedWhenItDid) << "the quit waited for the staged movie";
            EXPECT_TRUE(reveals.empty());
            controller.noteStillRunning();
        } else {
            ASSERT_TRUE(waitUntil([&] { return model.editor() != nullptr && !reveals.empty(); }, kEventCeiling));
            EXPECT_EQ(model.openKivoID(), QFileInfo(*movie).completeBaseName());
            reveals.front().onHandOver(0.2);
        }
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(stagedOf(*movie)); }, kEventCeiling));
        ASSERT_TRUE(waitUntil([&] { return !controller.needsFinalizeBeforeQuit(); }, kEventCeiling));
        capture_test::spin(100);
        watch.stop();
        QObject::disconnect(&watch, nullptr, nullptr, nullptr);
        EXPECT_EQ(QFileInfo::exists(*movie), c.rawLeft);
        EXPECT_FALSE(rawGoneEarly) << "the original went before its staged movie was there";
        if (model.editor())
            model.editor()->player().pause();
    }
}
