// kivo-test-needs: display
// The first run's view in a real Qt Quick window (Xvfb, Mesa's software OpenGL): each
// step and the row states a person meets, compared with tests/ui/firstrun/references,
// and its buttons and Return key driven by events. KIVO_WRITE_REFERENCES=1 redraws the
// pictures; look at each one before committing it.

#include "FirstRunStage.h"

#include "design/Kivo4Style.h"
#include "design/ProtoLineSnap.h"

#include "support/ReferencePicture.h"
#include "support/ViewStage.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using Status = platform::permissions::Status;

namespace
{

const bool kSoftwareGL = kivo::test::drawInSoftware();

const QString kFolder = QStringLiteral("tests/ui/firstrun/references");

} // namespace

using firstrun_test::FirstRunStage;

TEST(FirstRunView, HelloStep)
{
    FirstRunStage stage;
    stage.model.start();
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "hello", stage.settled()));
    stage.model.stopPolling();
}

TEST(FirstRunView, PermissionsStepBeforeAnything)
{
    FirstRunStage stage(false);
    stage.screen = false;
    stage.model.start();
    stage.model.setStep(1);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "permissions-ask", stage.settled()));
    stage.model.stopPolling();
}

TEST(FirstRunView, PermissionsStepWithTheScreenOnAndTheMicrophoneOff)
{
    FirstRunStage stage;
    stage.mic = Status::denied;
    stage.model.start();
    stage.model.setStep(1);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "permissions-on-off-ask", stage.settled()));
    stage.model.stopPolling();
}

TEST(FirstRunView, PermissionsStepOnAMachineWithNoMicrophoneAndNoCamera)
{
    FirstRunStage stage;
    stage.micPresent = false;
    stage.cameraPresent = false;
    std::vector<PermissionKind> opened;
    stage.model.openSettingsPane = [&](PermissionKind kind) { opened.push_back(kind); };
    stage.model.start();
    stage.model.setStep(1);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "permissions-missing", stage.settled()));
    EXPECT_TRUE(stage.find("missing-mic")->isVisible());
    EXPECT_TRUE(stage.find("missing-camera")->isVisible());
    // The sound settings open from the microphone's row; the camera has nowhere to go.
    EXPECT_FALSE(stage.find("trailing-camera")->isVisible());
    ASSERT_TRUE(stage.find("trailing-mic")->isVisible());
    stage.click(stage.find("trailing-mic"));
    EXPECT_EQ(opened, std::vector<PermissionKind> { PermissionKind::mic });
    stage.model.stopPolling();

    // Without sound settings installed, no row offers to open anything.
    FirstRunStage bare;
    bare.micPresent = false;
    bare.model.settingsPaneExists = [](PermissionKind) { return false; };
    bare.model.start();
    bare.model.setStep(1);
    bare.settled();
    EXPECT_FALSE(bare.find("trailing-mic")->isVisible());
    bare.model.stopPolling();
}

TEST(FirstRunView, PermissionsStepAfterAFailedRelaunch)
{
    // Granted, but not to this process, and the relaunch could not be scheduled.
    FirstRunStage stage(false);
    stage.relaunchWorks = false;
    stage.mic = Status::granted;
    stage.camera = Status::denied;
    stage.model.start();
    stage.model.setStep(1);
    stage.settled();
    stage.click(stage.find("trailing-screen"));
    EXPECT_TRUE(stage.model.state().relaunchFailed);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "permissions-reopen-failed", stage.settled()));
    stage.model.stopPolling();
}

TEST(FirstRunView, PermissionsStepWithTheRemoveAndAddSteps)
{
    FirstRunStage stage(false);
    stage.defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, true);
    stage.defaults.set(ScreenGrantMemory::kResetTried, true);
    stage.grant.start();
    stage.screen = false;
    stage.model.start();
    ASSERT_EQ(stage.model.state().screen, PermissionRow::removeAndAdd);
    EXPECT_EQ(stage.model.state().step, 0);
    stage.model.setStep(1);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "permissions-remove-and-add", stage.settled()));
    stage.model.stopPolling();
}

TEST(FirstRunView, ReturnContinuesThenRecordsOnlyWithTheScreenOn)
{
    FirstRunStage stage(false);
    stage.screen = false;
    stage.model.start();
    stage.pressReturn();
    EXPECT_EQ(stage.model.state().step, 1);
    stage.settled();
    // The record button is disabled: neither Return nor a click finishes.
    stage.pressReturn();
    stage.click(stage.find("recordButton"));
    EXPECT_EQ(stage.closed, 0);
    EXPECT_FALSE(stage.defaults.object(FirstRunModel::kDone));

    // Turn on, then the grant arrives (a real desktop grants at once).
    stage.click(stage.find("trailing-screen"));
    EXPECT_EQ(stage.defaults.boolValue(FirstRunModel::kAskedScreen), true);
    EXPECT_EQ(stage.model.state().screen, PermissionRow::off);
    stage.screen = true;
    stage.model.refresh();
    EXPECT_EQ(stage.model.state().screen, PermissionRow::reopen);

    FirstRunStage granted;
    granted.model.start();
    granted.settled();
    granted.click(granted.find("continueButton"));
    EXPECT_EQ(granted.model.state().step, 1);
    granted.pressReturn();
    EXPECT_EQ(granted.closed, 1);
    EXPECT_EQ(granted.defaults.boolValue(FirstRunModel::kDone), true);
}

TEST(FirstRunView, AResettingRowShowsASpinnerWhereItsButtonWas)
{
    FirstRunStage stage(false);
    stage.defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, true);
    stage.grant.start();
    stage.screen = false;
    stage.model.setStep(1);
    // Read without starting, so the clearing itself does not run.
    stage.model.refresh();
    ASSERT_EQ(stage.model.state().screen, PermissionRow::resetting);
    QQuickItem* button = stage.find("trailing-screen");
    QQuickItem* spinner = stage.find("spinner-screen");
    ASSERT_TRUE(button && spinner);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return spinner->property("status").toInt() == 1; }, kEventCeiling));
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(stage.find("spinner-mic")->property("active").toBool());
    EXPECT_FALSE(stage.find("recordButton")->isEnabled());
}

// The fix line under a row that is off snaps its lines: the line is the font's own height
// rounded up, the role's extra pitch goes between lines, and a height that runs past whole
// lines by less than a pixel is reported at the whole lines.
TEST(FirstRunView, TheFixLineSnapsToWholeLines)
{
    FirstRunStage stage;
    stage.mic = Status::denied;
    stage.model.start();
    stage.model.setStep(1);
    stage.settled();
    QQuickItem* row = stage.find("row-mic");
    ASSERT_TRUE(row);
    QQuickItem* snap = nullptr;
    for (QQuickItem* item : row->findChildren<QQuickItem*>("fixLine"))
        if (item->isVisible())
            snap = item;
    ASSERT_TRUE(snap);
    auto* text = snap->property("text").value<QQuickItem*>();
    ASSERT_TRUE(text);
    const QFontMetricsF font(text->property("font").value<QFont>());
    const double line = std::ceil(font.ascent() + font.descent() + font.leading());
    const double pitch = Kivo4Style::Typography::permissionFix().linePixels();
    EXPECT_EQ(snap->property("line").toDouble(), line);
    EXPECT_DOUBLE_EQ(snap->property("spacing").toDouble(), std::max(0.0, pitch - line));
    const double measured = text->implicitHeight();
    EXPECT_GT(measured, 0);
    EXPECT_DOUBLE_EQ(
        snap->implicitHeight(), measured - ProtoLineSnap::slack(measured, line, std::max(0.0, pitch - line)));
    EXPECT_TRUE(text->property("text").toString().contains("Sound settings"));
    stage.model.stopPolling();
}
