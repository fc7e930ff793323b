#pragma once
// The first run's view in a real Qt Quick window, with the model's readers injected.

#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "recording/ScreenGrant.h"
#include "ui/firstrun/FirstRunModel.h"
#include "ui/firstrun/qml/FirstRunViewModule.h"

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

#include <optional>

namespace firstrun_test
{

using Surfaces::FirstRunModel;
using Surfaces::FirstRunViewModule::create;
using Status = platform::permissions::Status;

inline QString freshSuite()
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
        model.openSettingsPane = [](Surfaces::PermissionKind) {};
        // The crumb reads the account's own home, whatever HOME the test runs with.
        model.setKivosFolder(StorageRoot::realHome().value_or(QDir::homePath()) + QStringLiteral("/Videos/Kivo"));

        Surfaces::FirstRunViewModule::prepare(engine);
        window.setFlags(Qt::FramelessWindowHint);
        window.resize(560, 560);
        window.setPosition(0, 0);
        view = Surfaces::FirstRunViewModule::create(engine, model, window);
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

} // namespace firstrun_test
