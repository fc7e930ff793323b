// kivo-test-needs: display dbus
// The camera setup panel in a real Qt Quick window over the real installer (its places
// in a folder of the test's own, no systemd on the private bus, so Kivo Camera goes in
// as an autostart entry): the states a person meets, compared with
// tests/ui/live/references, "Add", Esc and Return driven by events.
// KIVO_WRITE_REFERENCES=1 redraws the pictures; look at each one before committing it.

#include "ViewStage.h"

#include "live/CameraExtensionInstaller.h"
#include "support/ReferencePicture.h"
#include "ui/live/KivoCameraSetupModel.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <optional>

using kivo::test::kEventCeiling;
using namespace live_test;
using Surfaces::KivoCameraSetupModel;
using Standing = CameraExtensionInstaller::Standing;

namespace
{

const QString kFolder = QStringLiteral("tests/ui/live/references");

struct Panel {
    explicit Panel(bool bundled = true, bool reduceMotion = true)
        : root(kivo::test::freshFolder(QStringLiteral("setup")))
        , installer(CameraExtensionInstaller::Places { root + QStringLiteral("/bin/kivo-camera"),
              root + QStringLiteral("/share/kivo/kivo-camera.version"), root + QStringLiteral("/config/systemd/user"),
              root + QStringLiteral("/config/autostart") })
        , model(
              installer, [bundled] { return bundled; }, reduceMotion)
    {
        model.close = [this] { ++closed; };
        model.goLive = [this] { wentLive += closed > 0 ? 1 : 100; }; // closed first, then live
        // The window takes the panel's own height, as the setup window does.
        const auto fit = [this] { view.window.resize(480, int(std::ceil(view.root->implicitHeight()))); };
        fit();
        QObject::connect(view.root, &QQuickItem::implicitHeightChanged, view.root, fit);
    }
    // The camera program as `cmake --install` lays it out: here a script that ends at once.
    void carry()
    {
        QDir().mkpath(root + QStringLiteral("/bin"));
        QDir().mkpath(root + QStringLiteral("/share/kivo"));
        kivo::test::put(root + QStringLiteral("/bin/kivo-camera"), "#!/bin/sh\nexit 0\n");
        QFile(root + QStringLiteral("/bin/kivo-camera"))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        kivo::test::put(root + QStringLiteral("/share/kivo/kivo-camera.version"), "version=1.4.0\nbuild=7\n");
    }

    bool settlesOn(Standing::Kind kind)
    {
        return kivo::test::waitUntil([&] { return installer.standing().kind() == kind; }, 15000);
    }

    QString root;
    CameraExtensionInstaller installer;
    KivoCameraSetupModel model;
    int closed = 0;
    int wentLive = 0;
    ViewStage view { QStringLiteral("KivoCameraSetupView"), &model, QSize(480, 300) };
};

QString textOf(const ViewStage& view, const char* name)
{
    const QQuickItem* item = view.find(name);
    return item && item->isVisible() ? item->property("text").toString() : QString();
}

} // namespace

TEST(KivoCameraSetupView, NotInstalledThenAddedThenGoLive)
{
    Panel panel;
    panel.carry();
    panel.installer.refresh();
    ASSERT_TRUE(panel.settlesOn(Standing::Kind::notInstalled));
    EXPECT_EQ(textOf(panel.view, "addRowButton"), "Add");
    EXPECT_FALSE(panel.view.find("runRowButton")->isVisible());
    EXPECT_FALSE(panel.view.find("goLiveButton")->isEnabled());
    EXPECT_EQ(panel.view.find("runRow")->opacity(), 0.5);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "setup-not-installed", panel.view.settled()));

    // Return does nothing while going live is not possible yet.
    panel.view.press(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(panel.wentLive, 0);
    EXPECT_EQ(panel.closed, 0);

    panel.view.click(panel.view.find("addRowButton"));
    ASSERT_TRUE(panel.settlesOn(Standing::Kind::installed)) << panel.installer.standing().sentence().toStdString();
    EXPECT_TRUE(panel.view.find("goLiveButton")->isEnabled());
    EXPECT_FALSE(panel.view.find("message")->isVisible());
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "setup-installed", panel.view.settled()));

    // Return presses "Go live": the window closes, then Kivo goes live.
    panel.view.press(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(panel.closed, 1);
    EXPECT_EQ(panel.wentLive, 1);
}

TEST(KivoCameraSetupView, AFailedAddOffersTryAgain)
{
    Panel panel; // carries nothing: the install cannot find the program
    panel.installer.refresh();
    ASSERT_TRUE(panel.settlesOn(Standing::Kind::notInstalled));
    panel.view.click(panel.view.find("addRowButton"));
    ASSERT_TRUE(panel.settlesOn(Standing::Kind::failed));
    EXPECT_EQ(textOf(panel.view, "addRowButton"), "Try again");
    EXPECT_EQ(panel.view.find("runRow")->opacity(), 0.5);
    EXPECT_TRUE(panel.view.find("message")->isVisible());
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "setup-failed", panel.view.settled()));

    // Esc presses "Not now", which only closes.
    panel.view.press(Qt::Key_Escape);
    EXPECT_EQ(panel.closed, 1);
    EXPECT_EQ(panel.wentLive, 0);
}

TEST(KivoCameraSetupView, ABuildWithoutTheCameraCannotGoLive)
{
    Panel panel(false);
    EXPECT_FALSE(panel.view.find("addRowButton")->isVisible());
    EXPECT_FALSE(panel.view.find("goLiveButton")->isEnabled());
    EXPECT_EQ(panel.view.find("addRow")->opacity(), 0.5);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "setup-not-bundled", panel.view.settled()));
    panel.model.pressAdd();
    EXPECT_EQ(panel.installer.activeRequest(), 0u) << "no request is made";
}

// Each change of the panel's state snaps to its new look: a row that stops waiting comes
// up to full strength and the message fades out, over the kit's snap spring; with Reduce
// Motion they are there at once. Either way they end as the state says.
TEST(KivoCameraSetupView, AChangeOfStateSnapsUnlessMotionIsReduced)
{
    for (const bool reduceMotion : { false, true }) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        Panel panel(true, reduceMotion);
        panel.carry();
        // Until the installer has looked, the panel says it is checking, with the first
        // step waiting.
        ASSERT_EQ(panel.model.add(), QStringLiteral("waiting"));
        ASSERT_NE(panel.model.message(), QString());
        QQuickItem* addRow = panel.view.find("addRow");
        QQuickItem* message = panel.view.find("message");
        QQuickItem* messageText = panel.view.find("messageText");
        ASSERT_TRUE(addRow && message && messageText);
        ASSERT_TRUE(message->isVisible());
        const QString checking = panel.model.message();
        ASSERT_EQ(messageText->property("text").toString(), checking);

        // What the view shows the moment the state changes, before a frame is drawn, and
        // how many looks between the old and the new each passes through.
        struct Moment {
            double rowOpacity = -1;
            bool messageShown = false;
            QString words;
        };
        std::optional<Moment> atChange;
        QObject::connect(&panel.model, &KivoCameraSetupModel::stateChanged, [&] {
            if (!atChange)
                atChange = Moment { addRow->opacity(), message->isVisible(), messageText->property("text").toString() };
        });
        int rowBetween = 0;
        int messageBetween = 0;
        QObject::connect(addRow, &QQuickItem::opacityChanged, [&] {
            if (addRow->opacity() > 0.5 && addRow->opacity() < 1)
                ++rowBetween;
        });
        QObject::connect(message, &QQuickItem::opacityChanged, [&] {
            if (message->opacity() > 0 && message->opacity() < 1)
                ++messageBetween;
        });

        panel.installer.refresh();
        ASSERT_TRUE(panel.settlesOn(Standing::Kind::notInstalled));
        ASSERT_TRUE(atChange);
        if (reduceMotion) {
            EXPECT_EQ(atChange->rowOpacity, 1.0);
            EXPECT_FALSE(atChange->messageShown);
        } else {
            EXPECT_EQ(atChange->rowOpacity, 0.5) << "the row comes up from where it was";
            EXPECT_TRUE(atChange->messageShown) << "the message fades out";
            EXPECT_EQ(atChange->words, checking) << "it keeps its words while it fades";
        }
        ASSERT_TRUE(
            kivo::test::waitUntil([&] { return addRow->opacity() == 1.0 && !message->isVisible(); }, kEventCeiling));
        // With motion the frames between depend on how busy the machine is; without, there are none.
        if (reduceMotion) {
            EXPECT_EQ(rowBetween, 0);
            EXPECT_EQ(messageBetween, 0);
        }
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, "setup-not-installed", panel.view.settled()));
        EXPECT_EQ(panel.view.window.height(), int(std::ceil(panel.view.root->implicitHeight())));
    }
}
