// kivo-test-needs: display
// The first run's view in a real Qt Quick window (Xvfb, Mesa's software OpenGL): each
// step and the row states a person meets, compared with tests/ui/firstrun/references,
// and its buttons and Return key driven by events. KIVO_WRITE_REFERENCES=1 redraws the
// pictures; look at each one before committing it.

#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "recording/ScreenGrant.h"
#include "ui/firstrun/FirstRunModel.h"
#include "ui/firstrun/qml/FirstRunViewModule.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace Surfaces;
using Status = platform::permissions::Status;

namespace
{

const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

const QString kFolder = QStringLiteral("tests/ui/firstrun/references");

QString freshSuite()
{
    static int next = 0;
    return QStringLiteral("com.norrix.kivo.firstrun-view-test-%1").arg(++next);
}

class FirstRunStage
{
public:
    explicit FirstRunStage(bool usable = true)
        : defaults(freshSuite())
        , grant(usable, defaults, [](const QString&) { return std::optional<QString>(QStringLiteral("no tool")); })
        , model(defaults, grant)
    {
        model.readScreen = [this] { return screen; };
        model.readMic = [this] { return mic; };
        model.readCamera = [this] { return camera; };
        model.requestMic = [] {};
        model.requestCamera = [] {};
        model.relaunch = [this] { return relaunchWorks; };
        model.close = [this] { ++closed; };
        model.openSettingsPane = [](PermissionKind) {};
        // The crumb reads the account's own home, whatever HOME the test runs with.
        model.setKivosFolder(StorageRoot::realHome().value_or(QDir::homePath()) + QStringLiteral("/Videos/Kivo"));

        FirstRunViewModule::prepare(engine);
        window.setFlags(Qt::FramelessWindowHint);
        window.resize(560, 560);
        window.setPosition(0, 0);
        view = FirstRunViewModule::create(engine, model, window);
        window.show();
        EXPECT_TRUE(view);
        EXPECT_TRUE(kivo::test::waitUntil([&] { return window.isExposed(); }, 15000));
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
            if (!grabbing)
                sinceLastFrame.restart();
        });
        sinceLastFrame.start();
    }

    // The picture once the window has drawn nothing of its own accord for a while, and
    // two such pictures agree.
    QImage settled()
    {
        QImage last;
        EXPECT_TRUE(kivo::test::waitUntil(
            [&] {
                sinceLastFrame.restart();
                if (!kivo::test::waitUntil(
                        [&] {
                            QCoreApplication::processEvents();
                            return sinceLastFrame.elapsed() >= 200;
                        },
                        15000))
                    return false;
                grabbing = true;
                const QImage now = window.grabWindow();
                grabbing = false;
                const bool same = now == last;
                last = now;
                return same;
            },
            30000));
        return last;
    }

    QQuickItem* find(const char* name) const { return view ? view->findChild<QQuickItem*>(name) : nullptr; }

    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        for (QEvent::Type type : { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &event);
        }
        QCoreApplication::processEvents();
    }

    void pressReturn()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }

    bool screen = true;
    Status mic = Status::notDetermined;
    Status camera = Status::notDetermined;
    bool relaunchWorks = true;
    int closed = 0;

    platform::Defaults defaults;
    ScreenGrant grant;
    FirstRunModel model;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* view = nullptr;
    QElapsedTimer sinceLastFrame;
    bool grabbing = false;
};

} // namespace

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
    EXPECT_TRUE(kivo::test::waitUntil([&] { return spinner->property("status").toInt() == 1; }, 15000));
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(stage.find("spinner-mic")->property("active").toBool());
    EXPECT_FALSE(stage.find("recordButton")->isEnabled());
}
