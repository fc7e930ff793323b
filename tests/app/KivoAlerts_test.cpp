// kivo-test-needs: display dbus pulse statusnotifier
//
// The kivo program tells a person what went wrong in alert windows: a recording that
// fills its disk shows the failure's alert, the tray stays failed until the alert is
// answered and returns to idle after; Check for Updates… in a copy that cannot update
// itself answers in an alert; a voiceover a quit left in flight is told at the next
// launch. Driven by the real keys and the tray host's menu.

#include "../capture/XScene.h"
#include "KivoRunning.h"
#include "day/KivoDayMorningDesk.h"

#include "support/SmallDisk.h"
#include "voiceover/VoiceoverPCMFile.h"
#include "voiceover/VoiceoverStash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::waitUntil;

namespace
{

// The tray item's tooltip as the tray host reads it (its title and text).
QString trayToolTip()
{
    const QString item = kivo::day::trayItem();
    if (item.isEmpty())
        return {};
    return kivo::day::output(QStringLiteral("gdbus"),
        { "call", "--session", "-d", item, "-o", "/StatusNotifierItem", "-m", "org.freedesktop.DBus.Properties.Get",
            "org.kde.StatusNotifierItem", "ToolTip" });
}

// The mapped windows whose title matches `pattern` (a regular expression).
QStringList windowsMatching(const QString& pattern)
{
    return kivo::day::xdotool(
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern })
        .split(u'\n', Qt::SkipEmptyParts);
}

// A key pressed in the window `id`, given the keyboard first as a click would.
bool keyInto(const QString& id, const QString& key)
{
    return kivo::day::xdo({ "windowfocus", "--sync", id }) && kivo::day::xdo({ "key", key });
}

class KivoAlerts : public ::testing::Test
{
protected:
    void start()
    {
        setCaptureDefaults();
        platform::Defaults::standard().set(QStringLiteral("countdown"), false);
        program.setProgram(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
        ASSERT_TRUE(waitUntil([] { return !kivo::day::trayItem().isEmpty(); }, kEventCeiling));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(30000)) {
                program.kill();
                program.waitForFinished();
            }
        }
    }

    QProcess program;
    QByteArray output;
};

} // namespace

TEST_F(KivoAlerts, AFullDiskIsToldInTheFailuresAlertAndItsAnswerClearsTheFailure)
{
    KIVO_REQUIRE_DISPLAY();
    kivo::test::SmallDisk disk(QStringLiteral("kivos-disk"), 4 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    // The kivos folder lies on a disk with little room left.
    {
        QFile filler(disk.path() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        ASSERT_EQ(filler.write(QByteArray((4 << 20) - (192 << 10), 'f')), (4 << 20) - (192 << 10));
    }
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    ASSERT_TRUE(QDir().mkpath(videos));
    ASSERT_TRUE(QFile::link(disk.path(), videos + QStringLiteral("/Kivo")));
    start();
    ASSERT_TRUE(trayToolTip().contains(QStringLiteral("Kivo. Click to record."))) << trayToolTip().toStdString();

    xdotool({ "key", "super+shift+2" });
    const QString failures = QStringLiteral("^(The disk filled while rolling at [0-9:]+\\.|The kivo file could not be "
                                            "written\\.)$");
    QStringList alert;
    ASSERT_TRUE(waitUntil(
        [&] {
            output += program.readAll();
            alert = windowsMatching(failures);
            return alert.size() == 1;
        },
        90000))
        << "the failure comes up in an alert window: " << output.constData();
    // While the alert is up the tray still tells of the failure.
    kivo::day::linger(1.0);
    EXPECT_TRUE(trayToolTip().contains(QStringLiteral("Click for what happened and the fix.")))
        << trayToolTip().toStdString();
    EXPECT_EQ(windowsMatching(failures), alert) << "one alert for one failure";

    ASSERT_TRUE(keyInto(alert.first(), QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return windowsMatching(failures).isEmpty(); }, kEventCeiling)) << "Return answers it";
    EXPECT_TRUE(
        waitUntil([] { return trayToolTip().contains(QStringLiteral("Kivo. Click to record.")); }, kEventCeiling))
        << "answered, the failure is cleared: " << trayToolTip().toStdString();
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(KivoAlerts, CheckForUpdatesInACopyThatCannotUpdateItselfAnswersInAnAlert)
{
    KIVO_REQUIRE_DISPLAY();
    start();
    const QString title = QStringLiteral("^Kivo cannot update itself$");
    ASSERT_TRUE(waitUntil([] { return kivo::day::pickFromTray(QStringLiteral("Check for Updates…")); }, kEventCeiling));
    QStringList alert;
    ASSERT_TRUE(waitUntil([&] { return (alert = windowsMatching(title)).size() == 1; }, kEventCeiling))
        << "the answer comes up in an alert window: " << (output + program.readAll()).constData();
    ASSERT_TRUE(keyInto(alert.first(), QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return windowsMatching(title).isEmpty(); }, kEventCeiling)) << "Escape answers it";
    EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(KivoAlerts, AVoiceoverAQuitLeftInFlightIsToldAtTheNextLaunch)
{
    KIVO_REQUIRE_DISPLAY();
    // What a quit leaves: an unclosed voiceover of 2 s in the in-flight folder.
    const QString inflight = VoiceoverStash::folder() + QStringLiteral("/.inflight");
    ASSERT_TRUE(QDir().mkpath(inflight));
    {
        auto file = VoiceoverPCMFile::create(inflight + QStringLiteral("/Voiceover 2025-03-04 at 09.05.07.caf"), 1);
        ASSERT_TRUE(file.has_value());
        PCMBuffer buffer;
        buffer.channels = 1;
        buffer.sampleRate = 48000;
        buffer.samples.assign(2 * 48000, 1000);
        ASSERT_TRUE((*file)->write(buffer).has_value());
    }
    start();
    // A short title the window manager shows whole; the sentences are in the body.
    const QString title = QStringLiteral("^Unfinished voiceover recording$");
    QStringList alert;
    ASSERT_TRUE(waitUntil([&] { return (alert = windowsMatching(title)).size() == 1; }, kEventCeiling))
        << "the salvage is told in an alert window: " << (output + program.readAll()).constData();
    EXPECT_TRUE(QFileInfo::exists(
        VoiceoverStash::folder() + QStringLiteral("/Voiceover 2025-03-04 at 09.05.07 (recovered).caf")));
    ASSERT_TRUE(keyInto(alert.first(), QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return windowsMatching(title).isEmpty(); }, kEventCeiling)) << "Return answers it";
    EXPECT_EQ(program.state(), QProcess::Running);
}
