// kivo-test-needs: display dbus pulse
//
// The kivo program ended from outside in a recording's first seconds, with the
// microphone and the computer's sound on: a SIGKILL keeps the fragments that were due
// by then, over a moving and over a still screen, and a SIGTERM keeps and stages what
// was recorded until it came, or says that not one frame was.

#include "../capture/XScene.h"
#include "KivoRunning.h"

#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::waitUntil;

namespace
{

class KivoEarlyEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        setCaptureDefaults(false, true);
        auto& d = platform::Defaults::standard();
        d.set(QStringLiteral("systemAudio"), true);
        d.set(QStringLiteral("countdown"), false);
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");
        before = QDir(folder).entryList(QDir::Files);
        program.setProgram(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    // Files in the kivos folder made since the test began.
    QStringList newFiles() const
    {
        QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        names.removeIf([this](const QString& n) { return before.contains(n); });
        return names;
    }

    // Presses the record key and waits for the new recording's movie file, made just
    // before its writer starts; `sinceWriter` runs from then.
    QString startRecording(QElapsedTimer& sinceWriter)
    {
        xdotool({ "key", "super+shift+2" });
        QString movie;
        waitUntil(
            [&] {
                for (const QString& name : newFiles())
                    if (name.endsWith(".mov") && !name.endsWith(".staged.mov") && !name.endsWith(".camera.mov")) {
                        movie = folder + "/" + name;
                        sinceWriter.start();
                        return true;
                    }
                return false;
            },
            20000);
        return movie;
    }

    // Waits for the recording's id, written as its first frame lands; `sinceFirstFrame`
    // runs from then.
    bool awaitFirstFrame(const QString& movie, QElapsedTimer& sinceFirstFrame)
    {
        const QString id = QString(movie).replace(".mov", ".id.json");
        const bool landed = waitUntil([&] { return QFileInfo::exists(id); }, 20000);
        sinceFirstFrame.start();
        return landed;
    }

    void endWith(int signal)
    {
        // A process id of 0 would signal the whole group, this test included.
        ASSERT_EQ(program.state(), QProcess::Running);
        kivo::test::signalProgram(program, signal);
        ASSERT_TRUE(program.waitForFinished(kEventCeiling)) << output.constData();
        output += program.readAll();
    }

    QProcess program;
    QByteArray output;
    QString folder;
    QStringList before;
};

// How much picture a movie holds: its video track's length (a last frame lasts until
// the next one was taken), none when it cannot be read.
double keptSeconds(const QString& movie)
{
    const auto probe = platform::media::probeMovie(movie);
    if (!probe || readFrames(movie).empty())
        return 0;
    for (const auto& track : probe->tracks)
        if (track.kind == platform::media::MovieInfo::Track::Kind::video)
            return track.durationSeconds;
    return 0;
}

} // namespace

TEST_F(KivoEarlyEnd, AKillThreeSecondsInKeepsTheFirstTwoSecondsOverAMovingAndAStillScreen)
{
    struct Case {
        const char* name;
        bool moving;
    };
    for (const Case& c : { Case { "moving", true }, Case { "still", false } }) {
        SCOPED_TRACE(c.name);
        if (program.state() == QProcess::NotRunning) {
            before = QDir(folder).entryList(QDir::Files);
            output.clear();
            program.start();
            ASSERT_TRUE(program.waitForStarted());
            ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
        }
        XScene scene;
        const xcb_window_t window = scene.window(QRect(0, 0, 640, 480), QColor(40, 90, 200));
        ChangingWindow repaint(scene, window);
        if (c.moving)
            repaint.start();

        QElapsedTimer sinceWriter, sinceFirstFrame;
        const QString movie = startRecording(sinceWriter);
        ASSERT_FALSE(movie.isEmpty()) << output.constData();
        ASSERT_TRUE(awaitFirstFrame(movie, sinceFirstFrame)) << output.constData();
        const qint64 firstFrameMs = sinceWriter.elapsed();
        qint64 firstBytesMs = -1;
        waitUntil(
            [&] {
                if (firstBytesMs < 0 && QFileInfo(movie).size() > 0)
                    firstBytesMs = sinceFirstFrame.elapsed();
                return sinceFirstFrame.elapsed() >= 3000;
            },
            10000);
        const qint64 killedMs = sinceFirstFrame.elapsed();
        endWith(SIGKILL);
        repaint.stop();

        const double kept = keptSeconds(movie);
        std::printf("%s\n",
            QStringLiteral("[ figures ] %1 screen: first frame %2 s after the writer started; first movie bytes on "
                           "disk %3 s after the first frame; killed %4 s after it, %5 s of picture kept")
                .arg(QLatin1String(c.name), QString::number(firstFrameMs / 1000.0, 'f', 2),
                    firstBytesMs < 0 ? QStringLiteral("never") : QString::number(firstBytesMs / 1000.0, 'f', 2),
                    QString::number(killedMs / 1000.0, 'f', 2), QString::number(kept, 'f', 2))
                .toUtf8()
                .constData());
        EXPECT_GE(kept, 1.99) << output.constData();
        const auto probe = platform::media::probeMovie(movie);
        ASSERT_TRUE(probe.has_value()) << output.constData();
        EXPECT_EQ(probe->audioTrackCount(), 2);
        // The sound that had reached the writer by the cut is on disk with the picture; what
        // the sound server still held then goes into the next fragment.
        for (const auto& track : probe->tracks)
            if (track.kind == platform::media::MovieInfo::Track::Kind::audio)
                EXPECT_GT(track.durationSeconds, 0.2) << "sound of a " << c.name << " screen";

        QProcess stage;
        stage.setProcessChannelMode(QProcess::MergedChannels);
        stage.start(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"), { "--stage", movie });
        ASSERT_TRUE(stage.waitForFinished(kEventCeiling));
        const QByteArray printed = stage.readAll();
        EXPECT_EQ(stage.exitCode(), 0) << printed.constData();
        const auto staged = platform::media::probeMovie(QString(movie).replace(".mov", ".staged.mov"));
        ASSERT_TRUE(staged.has_value()) << printed.constData();
        EXPECT_GT(staged->durationSeconds, 0.5);
    }
}

TEST_F(KivoEarlyEnd, ATermOneSecondInKeepsAndStagesWhatWasRecorded)
{
    QElapsedTimer sinceWriter;
    const QString movie = startRecording(sinceWriter);
    ASSERT_FALSE(movie.isEmpty()) << output.constData();
    waitUntil([&] { return sinceWriter.elapsed() >= 1000; }, 5000);
    endWith(SIGTERM);
    EXPECT_EQ(program.exitCode(), 0) << output.constData();
    EXPECT_FALSE(output.contains("This edit removes the whole kivo")) << output.constData();
    const QString base = QFileInfo(movie).completeBaseName();
    const QStringList left = QDir(folder).entryList({ base + ".*" }, QDir::Files);
    if (QFileInfo::exists(movie)) {
        const auto probe = platform::media::probeMovie(movie);
        ASSERT_TRUE(probe.has_value()) << output.constData();
        std::printf("[ figures ] a TERM 1 s after the writer started kept %s s\n",
            QString::number(keptSeconds(movie), 'f', 3).toUtf8().constData());
        const auto staged = platform::media::probeMovie(QString(movie).replace(".mov", ".staged.mov"));
        ASSERT_TRUE(staged.has_value()) << left.join(", ").toStdString() << "\n" << output.constData();
        EXPECT_EQ(staged->videoTrackCount(), 1);
        EXPECT_GT(staged->durationSeconds, 0.0);
    } else {
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
        EXPECT_TRUE(output.contains("No frames arrived")) << output.constData();
    }
}
