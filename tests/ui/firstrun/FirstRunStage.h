#pragma once
// The first run's view in a real Qt Quick window, with the model's readers injected.

#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "recording/ScreenGrant.h"
#include "ui/firstrun/FirstRunModel.h"
#include "ui/firstrun/qml/FirstRunViewModule.h"

#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>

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
        , grant(usable, defaults)
        , model(defaults, grant)
    {
        model.readScreen = [this] { return screen; };
        model.readMic = [this] { return mic; };
        model.readCamera = [this] { return camera; };
        model.requestMic = [] {};
        model.requestCamera = [] {};
        model.relaunch = [this] { return relaunchWorks; };
        model.close = [this] { ++closed; };
        model.micPresent = [this] { return micPresent; };
        model.cameraPresent = [this] { return cameraPresent; };
        // A desktop with sound settings installed: only the microphone has somewhere to go.
        model.settingsPaneExists = [](Surfaces::PermissionKind kind) { return kind == Surfaces::PermissionKind::mic; };
        model.openSettingsPane = [](Surfaces::PermissionKind) {};
        // The crumb reads HOME, under which the folder lies on every machine.
        model.setKivosFolder(QDir::homePath() + QStringLiteral("/Videos/Kivo"));

        Surfaces::FirstRunViewModule::prepare(engine);
        window.resize(560, 560);
        view = Surfaces::FirstRunViewModule::create(engine, model, window);
        stage.show();
        EXPECT_TRUE(view);
    }

    QImage settled() { return stage.settled(); }
    QQuickItem* find(const char* name) const { return view ? view->findChild<QQuickItem*>(name) : nullptr; }
    void click(QQuickItem* item) { stage.click(item); }
    void pressReturn() { stage.pressReturn(); }

    bool screen = true;
    Status mic = Status::notDetermined;
    Status camera = Status::notDetermined;
    bool micPresent = true;
    bool cameraPresent = true;
    bool relaunchWorks = true;
    int closed = 0;

    platform::Defaults defaults;
    ScreenGrant grant;
    FirstRunModel model;
    QQmlEngine engine;
    kivo::test::ViewStage stage;
    QQuickWindow& window = stage.window;
    QQuickItem* view = nullptr;
};

} // namespace firstrun_test
