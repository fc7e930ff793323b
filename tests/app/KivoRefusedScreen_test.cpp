// kivo-test-needs: dbus pulse
//
// The kivo program on an X display without the Composite extension, after Turn on and a
// relaunch (as the first run leaves it): Record opens the record panel, whose hint says
// the cause and its fix at once and offers no button, since there is nothing to reset
// and no pane to open. The display is an X server of the test's own, under openbox; the
// panel is read as a screen reader reads it, and its picture is kept beside the build.

#include "../capture/XScene.h"
#include "KivoRunning.h"
#include "day/DayDesk.h"

#include "platform/defaults/Defaults.h"
#include "ui/firstrun/FirstRunModel.h"
#include "ui/recording/RecordPanelModel.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

TEST(KivoRefusedScreen, TheRecordPanelSaysWhyAndHowWithNoButtonThatDoesNothing)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        { "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-extension", "Composite",
            "+extension", "XTEST", "+extension", "XInputExtension" });
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, kEventCeiling));
    const QString display = ":" + QString::fromLatin1(server.readLine().trimmed());
    const auto serverEnds = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
    });
    // The helpers (openbox, xdotool, the screenshot) go to that display.
    qputenv("DISPLAY", display.toLocal8Bit());
    kivo::day::Helper wm(QStandardPaths::findExecutable(QStringLiteral("openbox")), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(wm.running());

    kivo::day::Accessibility a11y;
    QString why;
    ASSERT_TRUE(a11y.connect(&why)) << why.toStdString();
    auto& defaults = platform::Defaults::standard();
    defaults.set(Surfaces::FirstRunModel::kDone, true);
    defaults.set(Surfaces::FirstRunModel::kPermissionsDismissedVersion, QStringLiteral("4.1.0"));
    defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, true);

    QProcess program;
    QByteArray output;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const auto cleanup = kivo::test::quitsWithTheTest(program);
    ASSERT_TRUE(kivo::test::startKivo(program, output, environment));
    ASSERT_TRUE(waitUntil(
        [&] {
            output += program.readAll();
            return output.contains("still not granted after Kivo asked for it and relaunched");
        },
        kEventCeiling))
        << output.constData();

    ASSERT_EQ(capture_test::xdotool({ "key", "super+shift+2" }), 0);
    std::optional<kivo::day::AtspiRef> hint;
    ASSERT_TRUE(waitUntil([&] { return (hint = a11y.named(Surfaces::removeAndAddSentence)).has_value(); },
        kEventCeiling))
        << a11y.names().join(u'|').toStdString() << "\n"
        << (output + program.readAll()).constData();
    // Drawn, not only mapped: a window shows black until its first frame. The picture is
    // kept beside the build (day-shots/refused-screen/) to be looked at.
    const QPoint middle = a11y.extents(*hint).center();
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage shot = kivo::day::screenshotInto(
                kivo::day::keptFolder(QStringLiteral("refused-screen")), QStringLiteral("record-panel"));
            return shot.valid(middle) && qRed(shot.pixel(middle)) > 60;
        },
        kEventCeiling))
        << "the hint at " << middle.x() << "," << middle.y() << " was never drawn";

    const QStringList onScreen = a11y.names();
    for (const QString& button : { QStringLiteral("Reset Screen Recording for Kivo"),
             Surfaces::RecordPanelModel::fixTitle(Surfaces::RecordHint::Fix::openScreenSettings),
             Surfaces::RecordPanelModel::fixTitle(Surfaces::RecordHint::Fix::reopen) })
        EXPECT_FALSE(onScreen.contains(button)) << button.toStdString() << " in " << onScreen.join(u'|').toStdString();
    for (const QString& words : { QStringLiteral("Privacy & Security"), QStringLiteral("old entry") })
        EXPECT_FALSE(onScreen.join(u'|').contains(words)) << onScreen.join(u'|').toStdString();
    output += program.readAll();
    EXPECT_FALSE(output.contains("tccutil")) << output.constData();
}
