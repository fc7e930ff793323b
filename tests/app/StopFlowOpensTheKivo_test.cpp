// kivo-test-needs: display
//
// A recording stopped through the recording controller, on the path the app itself
// installs at launch, is staged and then opens in the main window's real model: the
// kivo is listed, the main window comes up with it open in the editor, and the staged
// moment's hand-over plays it from there.

#include "../capture/XScene.h"

#include "app/RecordingWiring.h"
#include "app/StopFlow.h"
#include "app/WindowRouter.h"
#include "platform/defaults/Defaults.h"
#include "recording/RecordingController.h"
#include "ui/editor/EditorModel.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/main-window/MainWindow4Model.h"

#include <QFileInfo>

using kivo::test::waitUntil;
using Kind = RecordingController::Phase::Kind;

TEST(StopFlowOpensTheKivo, AStoppedRecordingOpensInTheMainWindow)
{
    KIVO_REQUIRE_DISPLAY();
    capture_test::setCaptureDefaults();
    platform::Defaults::standard().set(QStringLiteral("countdown"), false);
    Surfaces::MainWindow4Model model;
    Surfaces::MainWindow4Model::setShared(&model);
    // The main window opens as the router opens it; the reveal is only kept.
    std::vector<Surfaces::StagedMoment::Request> reveals;
    const WindowRouter::Presenter builtIn = WindowRouter::shared().presenter;
    WindowRouter::shared().presenter = [&](const WindowRouter::Destination& destination) {
        if (const auto* request = destination.stagedMomentRequest())
            reveals.push_back(*request);
        else if (destination.kind() == WindowRouter::Destination::Kind::home)
            Surfaces::MainWindow4Controller::shared().show();
    };

    RecordingWiring::install(nullptr);
    RecordingController controller;
    StopFlow::installAfterStaging(controller);
    controller.record(CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, 8000));
    capture_test::spin(1500);
    controller.finishRolling(std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return model.editor() != nullptr; }, 30000)) << model.toastText().toStdString();
    ASSERT_TRUE(controller.lastKivo().has_value());
    const QString movie = controller.lastKivo()->movieURL;
    EXPECT_EQ(model.openKivoID(), QFileInfo(movie).completeBaseName());
    EXPECT_EQ(model.mode(), Surfaces::MainWindow4Model::Mode::editor);
    EXPECT_GT(model.editor()->document().duration(), 1.0);
    // Staged as before, and listed with its staged movie.
    EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(QStringLiteral(".mov"), QStringLiteral(".staged.mov"))));
    EXPECT_EQ(controller.phase().kind(), Kind::idle);
    EXPECT_TRUE(Surfaces::MainWindow4Controller::shared().isShown());
    const auto* card = model.card(QFileInfo(movie).completeBaseName());
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isEditable);

    // The reveal borrows the editor's player and hands it back, playing.
    ASSERT_TRUE(waitUntil([&] { return !reveals.empty(); }, 8000));
    const auto playback = reveals.front().playback();
    ASSERT_TRUE(playback);
    reveals.front().onHandOver(0.2);
    EXPECT_TRUE(waitUntil([&] { return model.editor()->player().isPlaying(); }, 8000));
    model.editor()->player().pause();

    Surfaces::MainWindow4Controller::shared().close();
    WindowRouter::shared().presenter = builtIn;
    platform::Defaults::standard().remove(QStringLiteral("countdown"));
}
