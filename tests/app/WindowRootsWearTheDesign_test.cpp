// kivo-test-needs: display
//
// The root of every window and floating surface that Kivo hosts wears the design bridge
// of the current theme: the floating live bar and phone card as always active, the rest
// following their window. Each root is made from the module the app loads it from.

#include "design/KivoDesignBridge.h"
#include "design/ThemeStore.h"
#include "design/qml/KivoDesignModule.h"
#include "ui/firstrun/qml/FirstRunViewModule.h"
#include "ui/live/qml/LiveViewModule.h"
#include "ui/main-window/qml/MainWindowViewModule.h"
#include "ui/recording/qml/RecordingViews.h"
#include "ui/settings/qml/Settings4ViewModule.h"
#include "ui/update/qml/UpdateViewModule.h"

#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

// The share sheet's module registers its types by hand, as the share window does.
void qml_register_types_Kivo_Share();

using namespace Surfaces;

namespace
{

struct Root {
    const char* url;
    KivoDesignBridge::Focus focus;
    // The required properties besides `model`.
    std::vector<const char*> more = {};
};

} // namespace

TEST(WindowRoots, EachWearsTheThemesDesignWithItsFocus)
{
    KIVO_REQUIRE_DISPLAY();
    QQmlEngine engine;
    KivoDesignModule::prepare(engine);
    MainWindowViewModule::prepare(engine);
    RecordingViews::prepare(engine);
    Settings4ViewModule::prepare(engine);
    FirstRunViewModule::prepare(engine);
    UpdateViewModule::prepare(engine);
    LiveViewModule::prepare(engine);
    qml_register_types_Kivo_Share();

    const Root roots[] = {
        { "qrc:/qt/qml/Kivo/MainWindow/MainWindowView.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Recording/RecordPanelView.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Recording/SelfViewBubbleView.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Recording/WindowPickView.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Recording/AreaFrameView.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Settings/Settings4View.qml", KivoDesignBridge::FollowsWindow, { "general", "captions" } },
        { "qrc:/qt/qml/Kivo/FirstRun/FirstRunView.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Share/ShareSheet.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Live/KivoCameraSetupView.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Update/WhatsNewView.qml", KivoDesignBridge::FollowsWindow },
        { "qrc:/qt/qml/Kivo/Live/LiveBar.qml", KivoDesignBridge::AlwaysActive },
        { "qrc:/qt/qml/Kivo/Recording/PhoneCardView.qml", KivoDesignBridge::AlwaysActive },
    };
    // A model with nothing in it: the views' bindings come up empty, the root is made.
    QObject blank;
    engine.setOutputWarningsToStandardError(false);
    for (const Root& root : roots) {
        SCOPED_TRACE(root.url);
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(root.url)));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QVariantMap properties { { QStringLiteral("model"), QVariant::fromValue(&blank) } };
        for (const char* name : root.more)
            properties.insert(QString::fromLatin1(name), QVariant::fromValue(&blank));
        std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
        ASSERT_TRUE(made) << component.errorString().toStdString();
        auto* bridge = made->property("design").value<KivoDesignBridge*>();
        ASSERT_TRUE(bridge);
        EXPECT_EQ(bridge->focusMode(), root.focus);
        EXPECT_EQ(bridge->isDark(), Theme::preset(ThemeStore::shared().id()).isDark);
    }
}

// The bridge a root wears follows the app's theme when it changes.
TEST(WindowRoots, TheDesignFollowsAChangeOfTheme)
{
    KIVO_REQUIRE_DISPLAY();
    QQmlEngine engine;
    LiveViewModule::prepare(engine);
    QObject blank;
    engine.setOutputWarningsToStandardError(false);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Kivo/Live/KivoCameraSetupView.qml")));
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties({ { QStringLiteral("model"), QVariant::fromValue(&blank) } }));
    ASSERT_TRUE(made);
    auto* bridge = made->property("design").value<KivoDesignBridge*>();
    ASSERT_TRUE(bridge);
    ThemeStore& themes = ThemeStore::shared();
    const ThemeID before = themes.id();
    for (const ThemeID id : { ThemeID::daylightStudio, ThemeID::stageBlack }) {
        themes.setId(id);
        EXPECT_EQ(bridge->isDark(), Theme::preset(id).isDark);
    }
    themes.setId(before);
}
