// kivo-test-needs: dbus pulse
//
// The X server of a running kivo program dies in the middle of a recording. The test
// starts an X server of its own for that, so that killing it harms no other test.

#include "../capture/XScene.h"
#include "KivoRunning.h"

#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>

using namespace capture_test;
using kivo::test::waitUntil;

TEST(KivoDisplayLoss, ARecordingIsFinishedKeptAndStagedWhenTheDisplayGoes)
{
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        { "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "+extension", "Composite", "+extension",
            "XTEST", "+extension", "XInputExtension" });
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, 10000));
    const QString display = ":" + QString::fromLatin1(server.readLine().trimmed());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");

    setCaptureDefaults();
    platform::Defaults::standard().set(QStringLiteral("countdown"), false);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));

    QProcess key;
    key.setProcessEnvironment(env);
    key.start(QStringLiteral("xdotool"), { "key", "super+shift+2" });
    ASSERT_TRUE(key.waitForFinished(10000));
    // Rolling once the recording has its first frame and so its id.
    QString movie;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList ids = QDir(folder).entryList({ "*.id.json" }, QDir::Files);
            if (ids.isEmpty())
                return false;
            movie = folder + "/" + ids.front().chopped(QStringLiteral(".id.json").size()) + ".mov";
            return true;
        },
        20000))
        << output.constData();
    spin(1500);

    // A process id of 0 would signal the whole group, this test included.
    ASSERT_EQ(server.state(), QProcess::Running);
    ::kill(pid_t(server.processId()), SIGKILL);
    server.waitForFinished(5000);
    ASSERT_TRUE(program.waitForFinished(120000)) << output.constData();
    output += program.readAll();
    // Qt's own status for a lost display stays.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(program.exitCode(), 1);

    const auto probe = platform::media::probeMovie(movie);
    ASSERT_TRUE(probe.has_value()) << output.constData();
    EXPECT_GT(probe->durationSeconds, 1.0);
    for (const char* sidecar : { ".cursor.json", ".id.json", ".staged.mov" })
        EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", sidecar))) << sidecar << output.constData();
    EXPECT_TRUE(output.contains("the recording is finished and kept first")) << output.constData();
}
