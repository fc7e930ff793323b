// kivo-test-needs: display
// The first run's view in a real Qt Quick window (Xvfb, Mesa's software OpenGL): each
// step and the row states a person meets, compared with tests/ui/firstrun/references,
// and its buttons and Return key driven by events. KIVO_WRITE_REFERENCES=1 redraws the
// pictures; look at each one before committing it.

#include "FirstRunStage.h"

#include "design/Kivo4Style.h"
#include "design/PrototypeSpring.h"
#include "design/ProtoLineSnap.h"

#include "support/ReferencePicture.h"
#include "support/SteppedAnimations.h"
#include "support/ViewStage.h"

#include <QColor>
#include <QEasingCurve>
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
    EXPECT_EQ(stage.find("trailing-camera"), nullptr);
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
    EXPECT_EQ(bare.find("trailing-mic"), nullptr);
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
    {
        // The paragraph fades in on the spring every change of the state moves with.
        QQuickItem* paragraph = stage.find("relaunchFailed");
        ASSERT_TRUE(paragraph);
        EXPECT_FALSE(paragraph->isVisible());
        const DampedSpring spring { 0.42, 0.86 };
        const int ms = int(std::lround(spring.settlingSeconds() * 1000));
        kivo::test::SteppedAnimations clock;
        stage.click(stage.find("trailing-screen"));
        for (const double part : { 0.1, 0.3 }) {
            clock.step(int(std::lround(ms * part)) - int(clock.now()));
            EXPECT_NEAR(paragraph->opacity(), spring.eased(double(clock.now()) / ms), 0.02) << part;
        }
        clock.run(ms);
        EXPECT_DOUBLE_EQ(paragraph->opacity(), 1);
    }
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

// One Return does one thing: a Return held down (X repeats its press) continues from the
// hello step and goes no further; held on the permissions step it finishes once.
TEST(FirstRunView, AHeldReturnDoesOneThing)
{
    FirstRunStage stage;
    stage.model.start();
    stage.settled();
    ASSERT_EQ(stage.model.state().step, 0);
    stage.stage.hold(Qt::Key_Return, QStringLiteral("\r"), 5);
    EXPECT_EQ(stage.model.state().step, 1);
    EXPECT_EQ(stage.closed, 0) << "the repeats of the Continue press do not record";
    EXPECT_FALSE(stage.defaults.object(FirstRunModel::kDone));

    stage.settled();
    stage.stage.hold(Qt::Key_Return, QStringLiteral("\r"), 5);
    EXPECT_EQ(stage.closed, 1);
    EXPECT_EQ(stage.defaults.boolValue(FirstRunModel::kDone), true);
}

TEST(FirstRunView, ARefusedDisplayAfterARelaunchOffersNoButtonThatCannotRun)
{
    FirstRunStage stage(false);
    stage.defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, true);
    stage.grant.start();
    stage.screen = false;
    stage.model.setStep(1);
    stage.model.start();
    ASSERT_EQ(stage.model.state().screen, PermissionRow::removeAndAdd);
    stage.settled();
    // The row says what to turn on, and offers no button of its own: there is nothing here to press.
    EXPECT_EQ(stage.find("trailing-screen"), nullptr);
    QQuickItem* row = stage.find("row-screen");
    ASSERT_TRUE(row);
    EXPECT_TRUE(kivo::test::waitUntil(
        [&] { return !row->findChild<QQuickItem*>(QStringLiteral("control-ask"))->isVisible(); }, kEventCeiling));
    EXPECT_EQ(row->findChild<QQuickItem*>(QStringLiteral("control-resetting")), nullptr);
    EXPECT_FALSE(stage.find("recordButton")->isEnabled());
    stage.model.stopPolling();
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

namespace
{

// The system's ease-in-out, which a row's change follows.
double easeInOut(double progress)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve.valueForProgress(progress);
}

QColor between(const QColor& a, const QColor& b, double e)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * e), float(a.greenF() + (b.greenF() - a.greenF()) * e),
        float(a.blueF() + (b.blueF() - a.blueF()) * e), float(a.alphaF() + (b.alphaF() - a.alphaF()) * e));
}

void expectColourNear(const QColor& got, const QColor& want)
{
    EXPECT_NEAR(got.redF(), want.redF(), 0.01) << got.name(QColor::HexArgb).toStdString();
    EXPECT_NEAR(got.greenF(), want.greenF(), 0.01) << got.name(QColor::HexArgb).toStdString();
    EXPECT_NEAR(got.blueF(), want.blueF(), 0.01) << got.name(QColor::HexArgb).toStdString();
    EXPECT_NEAR(got.alphaF(), want.alphaF(), 0.01) << got.name(QColor::HexArgb).toStdString();
}

} // namespace

// Continue hands over to the permissions step on the sheet spring: the hello step fades
// out while sinking 6 points, the permissions step fades in while rising the last 6.
TEST(FirstRunView, TheStepsChangeOnTheSpringFadingAndSixPointsLow)
{
    FirstRunStage stage;
    stage.model.start();
    stage.settled();
    QQuickItem* hello = stage.find("helloStep");
    QQuickItem* permissions = stage.find("permissionsStep");
    ASSERT_TRUE(hello && permissions);
    const auto lowered = [](QQuickItem* step) {
        return step->y() - (step->parentItem()->height() - step->height()) / 2;
    };
    EXPECT_DOUBLE_EQ(hello->opacity(), 1);
    EXPECT_DOUBLE_EQ(lowered(hello), 0);
    EXPECT_FALSE(permissions->isVisible());

    const DampedSpring spring { 0.42, 0.86 };
    const int ms = int(std::lround(spring.settlingSeconds() * 1000));
    kivo::test::SteppedAnimations clock;
    stage.click(stage.find("continueButton"));
    ASSERT_EQ(stage.model.state().step, 1);
    for (const double part : { 0.1, 0.2, 0.4, 0.7 }) {
        SCOPED_TRACE(part);
        clock.step(int(std::lround(ms * part)) - int(clock.now()));
        const double e = spring.eased(double(clock.now()) / ms);
        EXPECT_NEAR(permissions->opacity(), std::min(1.0, e), 0.02);
        EXPECT_NEAR(lowered(permissions), 6 * (1 - e), 0.12);
        EXPECT_NEAR(hello->opacity(), std::max(0.0, 1 - e), 0.02);
        EXPECT_NEAR(lowered(hello), 6 * e, 0.12);
    }
    clock.run(ms);
    EXPECT_DOUBLE_EQ(permissions->opacity(), 1);
    EXPECT_DOUBLE_EQ(lowered(permissions), 0);
    EXPECT_FALSE(hello->isVisible());
    stage.model.stopPolling();
}

// A permission that changes while the window is up turns its row over 0.2 s with the
// ease-in-out: the fill, the border's colour and width, and the trailing control, the old
// one fading out where the new one fades in.
TEST(FirstRunView, ARowsColoursAndControlFollowItsStateOverAFifthOfASecond)
{
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(FirstRunStage&)> change;
        const char* from;
        const char* to;
        QColor fill, border;
        double width;
    };
    const Case cases[] {
        { "the microphone is refused", "row-mic", [](FirstRunStage& s) { s.mic = Status::denied; }, "control-ask",
            "control-settings", Kivo4Style::Palette::firstRunRowOff(), Kivo4Style::Palette::firstRunRowOffStroke(), 1 },
        { "the camera is allowed", "row-camera", [](FirstRunStage& s) { s.camera = Status::granted; }, "control-ask",
            "control-on", Kivo4Style::Palette::firstRunRowOn(), Kivo4Style::Palette::firstRunRowOnHairline(), 0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirstRunStage stage;
        stage.model.start();
        stage.model.setStep(1);
        stage.settled();
        QQuickItem* row = stage.find(c.kind);
        ASSERT_TRUE(row);
        auto* fill = row->findChild<QQuickItem*>(QStringLiteral("fill"));
        auto* from = row->findChild<QQuickItem*>(QLatin1String(c.from));
        auto* to = row->findChild<QQuickItem*>(QLatin1String(c.to));
        ASSERT_TRUE(fill && from && to);
        const auto border = [&] { return fill->property("border").value<QObject*>(); };
        const QColor fill0 = fill->property("color").value<QColor>();
        const QColor border0 = border()->property("color").value<QColor>();
        expectColourNear(fill0, Kivo4Style::Palette::firstRunRow());
        expectColourNear(border0, Kivo4Style::Palette::firstRunRowHairline());
        EXPECT_DOUBLE_EQ(border()->property("width").toDouble(), 0.5);
        EXPECT_DOUBLE_EQ(from->opacity(), 1);
        EXPECT_FALSE(to->isVisible());

        kivo::test::SteppedAnimations clock;
        c.change(stage);
        stage.model.refresh();
        for (const int ms : { 40, 100, 160 }) {
            SCOPED_TRACE(ms);
            clock.step(ms - int(clock.now()));
            const double e = easeInOut(ms / 200.0);
            expectColourNear(fill->property("color").value<QColor>(), between(fill0, c.fill, e));
            expectColourNear(border()->property("color").value<QColor>(), between(border0, c.border, e));
            EXPECT_NEAR(border()->property("width").toDouble(), 0.5 + (c.width - 0.5) * e, 0.01);
            EXPECT_NEAR(to->opacity(), e, 0.01);
            EXPECT_NEAR(from->opacity(), 1 - e, 0.01);
            EXPECT_TRUE(from->isVisible());
        }
        clock.step(200 - int(clock.now()));
        expectColourNear(fill->property("color").value<QColor>(), c.fill);
        EXPECT_DOUBLE_EQ(to->opacity(), 1);
        EXPECT_FALSE(from->isVisible());
        stage.model.stopPolling();
    }
}
