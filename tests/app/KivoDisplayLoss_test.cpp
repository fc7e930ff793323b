// kivo-test-needs: dbus pulse
// kivo-test-timeout: 900
//
// The X server of a running kivo program dies or is ended in the middle of a recording,
// at several moments and again and again: each run starts an X server of its own for
// that, so that killing it harms no other test.

#include "../capture/XScene.h"
#include "KivoRunning.h"

#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <csignal>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::waitUntil;

namespace
{

struct Loss {
    int afterFirstFrameMs; // counted from the recording's id, written at its first frame
    int signal; // what ends the X server
};

// One kivo program on an X server of its own, recording until that server goes.
void recordUntilTheDisplayGoes(const Loss& loss, int run)
{
    SCOPED_TRACE(testing::Message() << "run " << run << ": the X server gets signal " << loss.signal << " "
                                    << loss.afterFirstFrameMs << " ms after the first frame");
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        { "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "+extension", "Composite", "+extension",
            "XTEST", "+extension", "XInputExtension" });
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, kEventCeiling));
    const QString display = ":" + QString::fromLatin1(server.readLine().trimmed());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");
    const QStringList earlier = QDir(folder).entryList({ "*.id.json" }, QDir::Files);
    const QSet<QString> before(earlier.begin(), earlier.end());

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(program, output))
        << "the X server " << display.toStdString()
        << (server.state() == QProcess::Running ? " is running" : " has ended") << ": "
        << server.readAllStandardError().constData();

    QProcess key;
    key.setProcessEnvironment(env);
    key.start(QStringLiteral("xdotool"), { "key", "super+shift+2" });
    ASSERT_TRUE(key.waitForFinished(10000));
    // Rolling once the recording has its first frame and so its id.
    QString movie;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& id : QDir(folder).entryList({ "*.id.json" }, QDir::Files))
                if (!before.contains(id)) {
                    movie = folder + "/" + id.chopped(QStringLiteral(".id.json").size()) + ".mov";
                    return true;
                }
            return false;
        },
        kEventCeiling))
        << output.constData();
    spin(loss.afterFirstFrameMs);

    // A process id of 0 would signal the whole group, this test included.
    ASSERT_EQ(server.state(), QProcess::Running);
    ::kill(pid_t(server.processId()), loss.signal);
    server.waitForFinished(5000);
    const bool ended = program.waitForFinished(kEventCeiling);
    output += program.readAll();
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << "kivo never ended\n" << output.constData();
    // Qt's own status for a lost display stays.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(program.exitCode(), 1) << output.constData();

    const auto probe = platform::media::probeMovie(movie);
    ASSERT_TRUE(probe.has_value()) << output.constData();
    EXPECT_GT(probe->durationSeconds, 0.2);
    for (const char* sidecar : { ".cursor.json", ".id.json", ".staged.mov" })
        EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", sidecar))) << sidecar << output.constData();
    EXPECT_TRUE(output.contains("the recording is finished and kept first")) << output.constData();
    EXPECT_FALSE(output.contains("invalid QRegularExpression")) << output.constData();
}

} // namespace

TEST(KivoDisplayLoss, ARecordingIsFinishedKeptAndStagedWhenTheDisplayGoesTenTimesInARow)
{
    setCaptureDefaults();
    platform::Defaults::standard().set(QStringLiteral("countdown"), false);
    const std::vector<Loss> losses {
        { 500, SIGKILL },
        { 1000, SIGTERM },
        { 2000, SIGKILL },
        { 3000, SIGTERM },
        { 4500, SIGKILL },
        { 500, SIGTERM },
        { 1000, SIGKILL },
        { 2000, SIGTERM },
        { 3000, SIGKILL },
        { 4500, SIGTERM },
    };
    for (size_t run = 0; run < losses.size(); ++run) {
        recordUntilTheDisplayGoes(losses[run], int(run + 1));
        if (HasFatalFailure())
            return;
    }
}
