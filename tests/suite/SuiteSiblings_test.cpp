// kivo-test-needs: dbus
//
// Finding the suite's apps through their desktop files, opening them without a shell,
// and the folder a sibling takes dropped files in.

#include "platform/defaults/Defaults.h"
#include "suite/SuiteBus.h"
#include "suite/SuiteSiblings.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using kivo::test::kEventCeiling;
using namespace suite;

namespace
{

// Test data folders at the front of XDG_DATA_DIRS, so only the apps a test installs are found.
class Desktop
{
public:
    Desktop()
    {
        root = kivo::test::freshFolder("desktop");
        QDir().mkpath(root + "/share/applications");
        QDir().mkpath(root + "/home-data/applications");
        qputenv("XDG_DATA_HOME", (root + "/home-data").toUtf8());
        qputenv("XDG_DATA_DIRS", (root + "/share").toUtf8());
    }
    void install(SuiteApp app, const QString& entry, bool inHome = false)
    {
        kivo::test::put(root + (inHome ? "/home-data" : "/share") + "/applications/" + bundleID(app) + ".desktop",
            ("[Desktop Entry]\nType=Application\nName=" + rawValue(app) + "\n" + entry + "\n").toUtf8());
    }
    QString root;
};

QString siblingProgram()
{
    return qEnvironmentVariable("KIVO_BUILD_DIR") + "/tests/support/kivo-suite-sibling";
}

void setRoot(SuiteApp app, const std::optional<QString>& path)
{
    platform::Defaults preferences(bundleID(app));
    if (path)
        ASSERT_TRUE(preferences.set(SuiteSiblings::rootDefaultsKey, *path));
    else
        preferences.remove(SuiteSiblings::rootDefaultsKey);
}

} // namespace

TEST(SuiteSiblings, FindsAppsByTheirDesktopFiles)
{
    Desktop desktop;
    EXPECT_TRUE(SuiteSiblings::installed().isEmpty());
    desktop.install(SuiteApp::kivo, "Exec=kivo");
    EXPECT_EQ(SuiteSiblings::installed(), QList<SuiteApp> { SuiteApp::kivo });
    desktop.install(SuiteApp::quennet, "Exec=quennet");
    desktop.install(SuiteApp::ostrel, "Exec=ostrel");
    EXPECT_EQ(SuiteSiblings::installed(), QList<SuiteApp>({ SuiteApp::ostrel, SuiteApp::kivo, SuiteApp::quennet }));
    EXPECT_EQ(SuiteSiblings::appURL(SuiteApp::ostrel), desktop.root + "/share/applications/com.norrix.ostrel.desktop");

    // The person's own copy comes first, and one that hides the app uninstalls it.
    desktop.install(SuiteApp::ostrel, "Hidden=true", true);
    EXPECT_FALSE(SuiteSiblings::isInstalled(SuiteApp::ostrel));
    EXPECT_EQ(SuiteSiblings::installed(), QList<SuiteApp>({ SuiteApp::kivo, SuiteApp::quennet }));
}

TEST(SuiteSiblings, SplitsExecLinesByTheDesktopEntryRules)
{
    using Args = std::optional<QStringList>;
    const std::pair<QString, Args> cases[] = {
        { "quennet", QStringList { "quennet" } },
        { "quennet %U", QStringList { "quennet" } },
        { "  quennet   --new-window  %f ", QStringList { "quennet", "--new-window" } },
        { "\"/opt/My Apps/quennet\" --name \"two words\"",
            QStringList { "/opt/My Apps/quennet", "--name", "two words" } },
        { "quennet \"a \\\"quoted\\\" word\" \"\\$HOME\" \"\\`x\\`\" \"back\\\\slash\"",
            QStringList { "quennet", "a \"quoted\" word", "$HOME", "`x`", "back\\slash" } },
        { "quennet 100%% --file=%f %i %c %k", QStringList { "quennet", "100%", "--file=" } },
        { "quennet \"\"", QStringList { "quennet", "" } },
        { "sh -c 'rm -rf x; echo'", QStringList { "sh", "-c", "'rm", "-rf", "x;", "echo'" } },
        { "quennet \"unclosed", std::nullopt },
        { "quennet %z", std::nullopt },
        { "quennet 50%", std::nullopt },
        { "%U", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
    };
    for (const auto& [exec, arguments] : cases) {
        SCOPED_TRACE(exec.toStdString());
        EXPECT_EQ(SuiteSiblings::execArguments(exec), arguments);
    }
}

// The Exec line names a program in a folder with a space, quotes an argument with
// spaces, carries field codes and a "$(...)" that a shell would run.
TEST(SuiteSiblings, OpensASiblingFromItsExecLineWithoutAShell)
{
    KIVO_REQUIRE_SESSION_BUS();
    Desktop desktop;
    const QString folder = desktop.root + "/My Apps";
    QDir().mkpath(folder);
    const QString program = folder + "/quennet sibling";
    ASSERT_TRUE(QFile::copy(siblingProgram(), program));
    const QString marker = desktop.root + "/shell-ran";
    desktop.install(SuiteApp::quennet,
        "Exec=\"" + program + "\" --slug quennet --title \"A  title\" %U \"\\\\$(touch " + marker + ")\" 5%%");
    const QString argsFile = desktop.root + "/args";
    qputenv("KIVO_SIBLING_ARGS", argsFile.toUtf8());

    std::optional<bool> opened;
    SuiteSiblings::open(SuiteApp::quennet, [&](bool ok) { opened = ok; });
    EXPECT_FALSE(opened.has_value());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
    ASSERT_TRUE(kivo::test::waitUntil([] { return SuiteSiblings::isRunning(SuiteApp::quennet); }, kEventCeiling));
    qunsetenv("KIVO_SIBLING_ARGS");
    EXPECT_EQ(QString::fromUtf8(kivo::test::contents(argsFile)),
        "--slug\nquennet\n--title\nA  title\n$(touch " + marker + ")\n5%\n");
    EXPECT_FALSE(QFile::exists(marker));

    SuiteBus::sendControl(ControlVerb::stop, SuiteApp::quennet);
    EXPECT_TRUE(kivo::test::waitUntil([] { return !SuiteSiblings::isRunning(SuiteApp::quennet); }, kEventCeiling));
}

TEST(SuiteSiblings, OpensAnActivatableSiblingThroughTheBus)
{
    KIVO_REQUIRE_SESSION_BUS();
    // The test's bus reads its services from the data folder it was started with.
    const QString services = QDir::homePath() + "/.local/share/dbus-1/services";
    Desktop desktop;
    QDir().mkpath(services);
    kivo::test::put(services + "/com.norrix.ostrel.service",
        ("[D-BUS Service]\nName=com.norrix.ostrel\nExec=" + siblingProgram() + " --slug ostrel\n").toUtf8());
    // No Exec line: only the bus can start it.
    desktop.install(SuiteApp::ostrel, "DBusActivatable=true");
    ASSERT_FALSE(SuiteSiblings::isRunning(SuiteApp::ostrel));

    std::optional<bool> opened;
    SuiteSiblings::open(SuiteApp::ostrel, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return opened.has_value(); }, kEventCeiling));
    EXPECT_TRUE(*opened);
    EXPECT_TRUE(SuiteSiblings::isRunning(SuiteApp::ostrel));
    SuiteBus::sendControl(ControlVerb::stop, SuiteApp::ostrel);
    EXPECT_TRUE(kivo::test::waitUntil([] { return !SuiteSiblings::isRunning(SuiteApp::ostrel); }, kEventCeiling));
    QFile::remove(services + "/com.norrix.ostrel.service");
}

TEST(SuiteSiblings, OpeningAnAppThatIsNotInstalledFailsAtOnce)
{
    Desktop desktop;
    std::optional<bool> opened;
    SuiteSiblings::open(SuiteApp::ostrel, [&](bool ok) { opened = ok; });
    EXPECT_EQ(opened, false);
    // An Exec line that cannot be read, or a program that is not there, is a failed open.
    for (const QString& exec : { QString("Exec=\"unclosed"), QString("Exec=/nonexistent/quennet --slug quennet") }) {
        SCOPED_TRACE(exec.toStdString());
        desktop.install(SuiteApp::quennet, exec);
        opened.reset();
        SuiteSiblings::open(SuiteApp::quennet, [&](bool ok) { opened = ok; });
        ASSERT_TRUE(kivo::test::waitUntil([&] { return opened.has_value(); }));
        EXPECT_FALSE(*opened);
    }
}

TEST(SuiteSiblings, DropFolderStaysInsideTheHomeFolder)
{
    Desktop desktop;
    const QString home = QDir::homePath();
    const QString outside = kivo::test::freshFolder("outside");
    QDir().mkpath(home + "/Linked");
    QFile::remove(home + "/Linked/out");
    ASSERT_TRUE(QFile::link(outside, home + "/Linked/out"));

    // Asking about a sibling that kept no preferences leaves its settings folder alone.
    EXPECT_EQ(SuiteSiblings::preferenceRootPath(SuiteApp::quennet), std::nullopt);
    EXPECT_FALSE(
        QFile::exists(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/com.norrix.quennet"));
    setRoot(SuiteApp::quennet, "~/Media");
    EXPECT_EQ(SuiteSiblings::dropFolder(SuiteApp::quennet, "Inbox", "Quennet"), std::nullopt)
        << "not installed, whatever its preferences say";
    desktop.install(SuiteApp::quennet, "Exec=quennet");

    struct Case {
        std::optional<QString> root;
        QString name;
        std::optional<QString> folder;
    };
    const Case cases[] = {
        { std::nullopt, "Inbox", home + "/Quennet/Inbox" },
        { "   \n", "Inbox", home + "/Quennet/Inbox" },
        { "~/Media", "Inbox", home + "/Media/Inbox" },
        { "  ~/Media/  ", "Inbox", home + "/Media/Inbox" },
        { "~", "Inbox", home + "/Inbox" },
        { home + "/Work", "Inbox", home + "/Work/Inbox" },
        { "~/Media", "Two words", home + "/Media/Two words" },
        // A root the person chose outside the home folder stands, however it is reached.
        { "/media/usb/Clips", "Inbox", "/media/usb/Clips/Inbox" },
        { "~/../..", "Inbox", QDir::cleanPath(home + "/../../Inbox") },
        { "~/Linked/out", "Inbox", home + "/Linked/out/Inbox" },
        { outside, "Inbox", outside + "/Inbox" },
        // A relative root names no folder of its own.
        { "~root/Media", "Inbox", std::nullopt },
        { "Media", "Inbox", std::nullopt },
        // The name is one path component.
        { "~/Media", "a/b", std::nullopt },
        { "~/Media", "..", std::nullopt },
        { "~/Media", ".", std::nullopt },
        { "~/Media", "", std::nullopt },
        { "~/Media", "../../etc", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.root.value_or("(none)") + " + " + c.name).toStdString());
        setRoot(SuiteApp::quennet, c.root);
        EXPECT_EQ(SuiteSiblings::dropFolder(SuiteApp::quennet, c.name, "Quennet"), c.folder);
    }
    // The default root is held to the same rule.
    setRoot(SuiteApp::quennet, std::nullopt);
    EXPECT_EQ(SuiteSiblings::dropFolder(SuiteApp::quennet, "Inbox", "../outside"), std::nullopt);
    // Nothing was made on the way.
    EXPECT_FALSE(QFile::exists(home + "/Media"));
    EXPECT_FALSE(QFile::exists(home + "/Quennet"));

    // Kivo's own root comes from its standard defaults.
    EXPECT_EQ(SuiteSiblings::preferenceRootPath(SuiteApp::kivo), std::nullopt);
    ASSERT_TRUE(platform::Defaults::standard().set(SuiteSiblings::rootDefaultsKey, "~/Kivo root"));
    EXPECT_EQ(SuiteSiblings::preferenceRootPath(SuiteApp::kivo), "~/Kivo root");
}
