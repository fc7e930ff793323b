// kivo-test-needs: display
// The updater's views in a real Qt Quick window (Xvfb, Mesa's software OpenGL): What's
// New after an update and as the list, and the update window's offer, download and
// failure, compared with tests/ui/update/references; their texts as tables; Return and
// the buttons driven by events. KIVO_WRITE_REFERENCES=1 redraws the pictures; look at
// each one before committing it.

#include "ui/update/UpdateWindowModel.h"
#include "ui/update/WhatsNewModel.h"
#include "ui/update/qml/UpdateViewModule.h"

#include "UpdateStage.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace Surfaces;

namespace
{

const bool kSoftwareGL = kivo::test::drawInSoftware();

const QString kFolder = QStringLiteral("tests/ui/update/references");

QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

using update_test::Stage;

} // namespace

TEST(WhatsNewTexts, HeaderAndFooter)
{
    struct Case {
        bool justUpdated;
        std::optional<QString> arrived;
        QString title;
        QString footer;
    };
    const Case cases[] = {
        { true, "4.1.0", "Kivo updated to 4.1.0", "Kivo 4.1.0" },
        { true, std::nullopt, "Kivo updated to 4.2.0", "Kivo 4.2.0" },
        { false, std::nullopt, "What's new in Kivo", "Kivo 4.2.0" },
        { false, "4.1.0", "What's new in Kivo", "Kivo 4.1.0" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhatsNewTexts::title(c.justUpdated, c.arrived, "4.2.0"), c.title);
        EXPECT_EQ(WhatsNewTexts::footer(c.arrived, "4.2.0"), c.footer);
    }
    EXPECT_EQ(
        WhatsNewTexts::subtitle(true), "Here is what changed. Everything you recorded is exactly where you left it.");
    EXPECT_EQ(WhatsNewTexts::subtitle(false), "Every release Kivo has shipped, newest first.");
}

TEST(UpdateWindowTexts, EachStep)
{
    using P = UpdateWindowPhase;
    const std::pair<P, UpdateWindowTexts> cases[] = {
        { P::offer,
            { "A new version of Kivo is available", "Kivo 9.1 is available. You have 4.1.0. Install it now?",
                "Skip This Version", "Remind Me Later", "Install Update" } },
        { P::downloading,
            { "Downloading Kivo 9.1…", "Your recordings are untouched while Kivo updates.", "", "", "Cancel" } },
        { P::unpacking,
            { "Checking Kivo 9.1…", "Kivo checks the update's signature before it unpacks it.", "", "", "" } },
        { P::ready,
            { "Kivo 9.1 is ready to install", "Kivo will install the update and open again.", "", "Install Later",
                "Install and Relaunch" } },
        { P::installing, { "Installing Kivo 9.1…", "Kivo will relaunch itself.", "", "", "" } },
        { P::upToDate, { "You're up to date", "Kivo 4.1.0 is the newest version.", "", "", "OK" } },
        { P::failed, { "Kivo could not update", "The sentence.", "", "", "OK" } },
    };
    for (const auto& [phase, texts] : cases)
        EXPECT_EQ(UpdateWindowTexts::of(phase, "9.1", "4.1.0", "The sentence."), texts) << int(phase);
    EXPECT_EQ(progressText(12'345'678, 45'600'000), "12.3 MB of 45.6 MB");
    EXPECT_EQ(progressText(0, -1), "0.0 MB");
}

TEST(WhatsNewView, AfterAnUpdate)
{
    KIVO_REQUIRE_DISPLAY();
    WhatsNewModel model;
    model.setCurrentVersion("4.1.0");
    model.setJustUpdated(true);
    model.setArrived(Changelog::entries()[0]);
    int closes = 0;
    model.close = [&] { ++closes; };
    Stage stage(UpdateViewModule::whatsNewUrl(), model, QSize(520, 620));
    EXPECT_EQ(text(stage.find("title")), "Kivo updated to 4.1.0");
    EXPECT_EQ(
        text(stage.find("subtitle")), "Here is what changed. Everything you recorded is exactly where you left it.");
    EXPECT_EQ(text(stage.find("footer")), "Kivo 4.1.0");
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "whatsnew-updated", stage.settled()));

    // The header follows the model while the window is open.
    model.setJustUpdated(false);
    model.setArrived(std::nullopt);
    EXPECT_EQ(text(stage.find("title")), "What's new in Kivo");
    EXPECT_EQ(text(stage.find("footer")), "Kivo 4.1.0");
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "whatsnew-list", stage.settled()));

    // Return presses Done, and so does a click.
    stage.pressReturn();
    EXPECT_EQ(closes, 1);
    stage.click(stage.find("doneButton"));
    EXPECT_EQ(closes, 2);
}

TEST(UpdateWindowView, TheOfferDownloadAndFailure)
{
    KIVO_REQUIRE_DISPLAY();
    UpdateWindowModel model;
    model.setCurrentVersion("4.1.0");
    std::vector<int> pressed;
    model.pressed = [&](int place) { pressed.push_back(place); };
    model.show(UpdateWindowPhase::offer, "4.2",
        "Captions in more languages.\nA steadier camera bubble.\nFixes for exports that were cancelled at the end.");
    Stage stage(UpdateViewModule::updateWindowUrl(), model, QSize(540, 380));
    EXPECT_EQ(text(stage.find("heading")), "A new version of Kivo is available");
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "update-offer", stage.settled()));
    stage.click(stage.find("leftButton"));
    stage.click(stage.find("middleButton"));
    stage.click(stage.find("defaultButton"));
    stage.pressReturn();
    EXPECT_EQ(pressed, std::vector<int>({ 0, 1, 2, 2 }));

    model.show(UpdateWindowPhase::downloading, "4.2");
    model.setProgress(31'400'000, 52'300'000);
    EXPECT_EQ(text(stage.find("progressLine")), "31.4 MB of 52.3 MB");
    EXPECT_FALSE(stage.find("leftButton")->isVisible());
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "update-downloading", stage.settled()));

    model.show(UpdateWindowPhase::failed, "4.2", {},
        "The downloaded update failed its signature check, so Kivo refused to install it. Nothing changed. Download "
        "Kivo from norrix.app/kivo rather than trusting this copy. (updater error 3001)");
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "update-failed", stage.settled()));
    pressed.clear();
    stage.pressReturn();
    EXPECT_EQ(pressed, std::vector<int>({ 2 }));
}
