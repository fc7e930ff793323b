// The General pane's model beside the settings model: the camera row's value, the
// Updates group's switches over the checker's functions and the install-count key.

#include "live/CameraExtensionInstaller.h"
#include "platform/defaults/Defaults.h"
#include "suite/SuiteInstallID.h"
#include "ui/settings/Settings4General.h"

#include <gtest/gtest.h>

using namespace Surfaces;
using Standing = CameraExtensionInstaller::Standing;

namespace
{

QString freshSuite()
{
    static int next = 0;
    return QStringLiteral("com.norrix.kivo.settings-general-test-%1").arg(++next);
}

} // namespace

TEST(Settings4General, CameraValueByStanding)
{
    const std::vector<std::pair<Standing, QString>> cases {
        { Standing::installed(QStringLiteral("1.2"), QStringLiteral("7")), QStringLiteral("Installed") },
        { Standing::working(QStringLiteral("Removing Kivo Camera…")), QStringLiteral("Removing Kivo Camera…") },
        { Standing::needsReboot(QStringLiteral("Restart to finish.")), QStringLiteral("Restart to finish.") },
        { Standing::failed(QStringLiteral("It failed.")), QStringLiteral("It failed.") },
        { Standing::unknown(), QStringLiteral("Checking this computer") },
        { Standing::notInstalled(), QStringLiteral("Not installed") },
    };
    for (const auto& [standing, text] : cases)
        EXPECT_EQ(cameraValueText(int(standing.kind()), standing.sentence()), text);

    platform::Defaults defaults(freshSuite());
    Settings4General general(defaults, nullptr);
    EXPECT_EQ(general.cameraValue(), QStringLiteral("Checking this computer"));
    EXPECT_FALSE(general.cameraInstalled());
}

TEST(Settings4General, InstallByItselfWritesOnlyAChangeAndOnlyWithAController)
{
    platform::Defaults defaults(freshSuite());
    Settings4General general(defaults, nullptr);
    bool controller = false;
    bool automatic = true;
    int writes = 0;
    int announced = 0;
    general.hasController = [&] { return controller; };
    general.checksAutomatically = [&] { return automatic; };
    general.setChecksAutomatically = [&](bool on) {
        ++writes;
        automatic = on;
    };
    general.announceChange = [&] { ++announced; };

    EXPECT_FALSE(general.installsUpdates()) << "no controller shows off";
    general.setInstallsUpdates(false);
    general.setInstallsUpdates(true);
    EXPECT_EQ(writes, 0);

    controller = true;
    EXPECT_TRUE(general.installsUpdates());
    general.setInstallsUpdates(true);
    EXPECT_EQ(writes + announced, 0) << "the value the framework holds writes nothing";
    general.setInstallsUpdates(false);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(general.installsUpdates());

    general.version = QStringLiteral("4.1");
    EXPECT_EQ(general.versionTitle(), QStringLiteral("Kivo 4.1"));
    EXPECT_EQ(general.versionDetail(), QString()) << "no checker: no detail";
}

TEST(Settings4General, InstallCountSwitchStoresTheKeyAndForgetsTheId)
{
    platform::Defaults defaults(freshSuite());
    Settings4General general(defaults, nullptr);
    EXPECT_TRUE(general.shareInstallCount()) << "on while the key is absent";
    suite::SuiteInstallID ids(defaults);
    const QString id = ids.id();
    ASSERT_TRUE(ids.storedID());
    int changes = 0;
    QObject::connect(&general, &Settings4General::shareInstallCountChanged, [&] { ++changes; });
    general.setShareInstallCount(false);
    EXPECT_EQ(defaults.boolValue(suite::SuiteInstallID::sharingKey), false);
    EXPECT_FALSE(ids.storedID());
    EXPECT_FALSE(general.shareInstallCount());
    EXPECT_GE(changes, 1);
    general.setShareInstallCount(true);
    EXPECT_EQ(defaults.boolValue(suite::SuiteInstallID::sharingKey), true);
}
