// The camera setup panel's state for every standing of the installer, and the
// installer's sentences as the panel shows them.

#include "ui/live/KivoCameraSetupState.h"

#include <gtest/gtest.h>

using Surfaces::KivoCameraSetupState;
using Surfaces::SetupStep;
using Standing = CameraExtensionInstaller::Standing;

TEST(KivoCameraSetupState, TheSevenRows)
{
    struct Row {
        const char* name;
        Standing standing;
        bool bundled;
        KivoCameraSetupState expected;
    };
    const QString missing = QStringLiteral(
        "This copy of Kivo does not carry Kivo Camera, so it cannot go live. Download Kivo again from its website, "
        "open it from the desktop's app menu, then try again.");
    const std::vector<Row> rows {
        // Without the camera program the standing is not looked at.
        { "not bundled", Standing::installed("1.0", "1"), false,
            { SetupStep::waiting, SetupStep::waiting, missing, false, false, "Add", true } },
        { "installed", Standing::installed("1.4.0", "7"), true,
            { SetupStep::done, SetupStep::done, {}, false, true, "Add", false } },
        { "working", Standing::working(QStringLiteral("Removing Kivo Camera\u2026")), true,
            { SetupStep::done, SetupStep::todo, QStringLiteral("Removing Kivo Camera"), true, false, "Add", false } },
        { "needs a restart",
            Standing::needsReboot(QStringLiteral(
                "Kivo Camera installs at the next restart \u2014 an app is holding the previous version open.")),
            true,
            { SetupStep::done, SetupStep::done,
                QStringLiteral("Kivo Camera installs at the next restart: an app is holding the previous version open. "
                               "Restart your computer, then go live."),
                false, false, "Add", true } },
        { "failed", Standing::failed(QStringLiteral("Kivo Camera could not be installed.")), true,
            { SetupStep::failed, SetupStep::waiting, QStringLiteral("Kivo Camera could not be installed."), false,
                false, "Try again", true } },
        { "unknown", Standing::unknown(), true,
            { SetupStep::waiting, SetupStep::waiting,
                QStringLiteral("Checking whether Kivo Camera is on this computer"), true, false, "Add", false } },
        { "not installed", Standing::notInstalled(), true,
            { SetupStep::todo, SetupStep::waiting, {}, false, false, "Add", false } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(KivoCameraSetupState::make(row.standing, row.bundled), row.expected) << row.name;

    // What is missing, and where it was looked for, follows the sentence; only when the
    // camera program is not carried.
    const QString where = QStringLiteral("There is no kivo-camera at /opt/kivo/bin/kivo-camera.");
    EXPECT_EQ(KivoCameraSetupState::make(Standing::notInstalled(), false, where).message, missing + u' ' + where);
    EXPECT_EQ(KivoCameraSetupState::make(Standing::notInstalled(), true, where).message, std::nullopt);
}

TEST(KivoCameraSetupState, SentencesAreCleanedInOrder)
{
    struct Row {
        QString sentence;
        QString shown;
    };
    const std::vector<Row> rows {
        { QStringLiteral("a \u2014 b \u2014 c"), QStringLiteral("a: b: c") },
        { QStringLiteral("a\u2014b"), QStringLiteral("a, b") },
        { QStringLiteral("a \u2014b"), QStringLiteral("a , b") },
        { QStringLiteral("Working\u2026 still\u2026"), QStringLiteral("Working still") },
        // Arrows are no dashes and stay.
        { QStringLiteral("Approve it: Settings \u2192 General \u2192 Camera Extensions."),
            QStringLiteral("Approve it: Settings \u2192 General \u2192 Camera Extensions.") },
    };
    for (const Row& row : rows)
        EXPECT_EQ(KivoCameraSetupState::cleaned(row.sentence), row.shown) << row.sentence.toStdString();
}
