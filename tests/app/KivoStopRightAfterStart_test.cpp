// kivo-test-needs: display dbus pulse
//
// The kivo program stopped right after its first picture, with the microphone and the
// computer's sound on: the stop settles and every track ends at the stop, the pointer
// track with the picture and each sound track at the picture's end (or the log says
// which track fell short and why), however little was recorded.

#include "../capture/XScene.h"
#include "KivoRunning.h"

#include "capture/CursorTrack.h"
#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/tasks/Uptime.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;
using namespace capture_test;
using platform::media::MovieReader;

namespace
{

// Where each track of a movie ends, in movie seconds.
struct Ends {
    double picture = 0;
    std::vector<double> sound;
};

std::optional<Ends> endsOf(const QString& movie)
{
    const auto probe = platform::media::probeMovie(movie);
    if (!probe)
        return std::nullopt;
    Ends ends;
    for (const auto& track : probe->tracks)
        if (track.kind == platform::media::MovieInfo::Track::Kind::video)
            ends.picture = track.durationSeconds;
    auto reader = MovieReader::open(movie);
    if (!reader)
        return std::nullopt;
    for (int i = 0; i < (*reader)->audioTrackCount(); ++i) {
        auto sound = (*reader)->readAudio(i, { 48000, 0 });
        if (!sound)
            return std::nullopt;
        ends.sound.push_back(
            sound->frameCount() > 0 ? sound->start.seconds() + double(sound->frameCount()) / 48000 : 0);
    }
    return ends;
}

} // namespace

TEST(KivoStopRightAfterStart, EveryTrackEndsAtTheStopHoweverSoonItComes)
{
    KIVO_REQUIRE_DISPLAY();
    KIVO_REQUIRE_SOUND_SERVER();
    setSoundedCaptureDefaults();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");

    XScene scene;
    const xcb_window_t window = scene.window(QRect(0, 0, 640, 480), QColor(40, 90, 200));
    ChangingWindow repaint(scene, window);
    repaint.start();

    QProcess program;
    QByteArray output;
    ASSERT_TRUE(kivo::test::startKivo(program, output));
    auto quit = kivo::test::quitsWithTheTest(program);

    const QRegularExpression firstSaid(QStringLiteral("the first picture of (.+\\.mov) was taken at ([0-9.]+) s"));
    const double delays[] = { 0, 0.1, 0.3, 1.0 };
    for (const double delay : delays) {
        SCOPED_TRACE(QStringLiteral("stopped %1 s after the first picture").arg(delay).toStdString());
        const qsizetype from = output.size();
        ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
        QRegularExpressionMatch first;
        ASSERT_TRUE(waitUntil(
            [&] {
                output += program.readAll();
                first = firstSaid.match(QString::fromUtf8(output.mid(from)));
                return first.hasMatch();
            },
            kEventCeiling))
            << output.constData();
        const QString name = first.captured(1);
        const QString movie = folder + "/" + name;
        const double firstPicture = first.captured(2).toDouble();
        while (platform::tasks::uptimeSeconds() < firstPicture + delay)
            spin(5);
        ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
        const double stoppedAt = platform::tasks::uptimeSeconds();
        // The raw movie and its tracks are final once its staged movie is made.
        const QString staged = QString(movie).replace(QStringLiteral(".mov"), QStringLiteral(".staged.mov"));
        ASSERT_TRUE(waitUntil(
            [&] {
                output += program.readAll();
                return QFileInfo::exists(staged) || program.state() != QProcess::Running;
            },
            kEventCeiling))
            << output.constData();
        const QRegularExpression settledSaid(
            QStringLiteral("the sound of %1 settled ([0-9.]+) s after the stop").arg(QRegularExpression::escape(name)));
        if (const auto settled = settledSaid.match(QString::fromUtf8(output.mid(from))); settled.hasMatch())
            kivo::test::reportFigure(settled.captured(1).toDouble(), 3.0,
                qPrintable(QStringLiteral("sound settled after a stop %1 s in").arg(delay)));
        ASSERT_EQ(program.state(), QProcess::Running) << output.constData();
        for (const QByteArray& line : output.mid(from).split('\n'))
            if (line.contains(" track of "))
                std::printf("%s\n", line.constData());

        const auto read = endsOf(movie);
        const auto written = CursorTrack::read(movie);
        ASSERT_TRUE(read.has_value() && written.has_value()) << output.constData();
        const Ends ends = *read;
        const CursorTrack& track = *written;
        // The picture is held on to the stop, which the key sent a moment before.
        EXPECT_LE(ends.picture, stoppedAt - firstPicture + 0.5);
        ASSERT_FALSE(track.samples.empty());
        const double pointerEnd = double(track.samples.back().t - track.videoStartOffsetMS) / 1000;
        std::printf("%s\n",
            qPrintable(QStringLiteral("[ figures ] stopped %1 s in: picture %2 s, pointer %3 s, sound %4 s and %5 s")
                           .arg(delay)
                           .arg(ends.picture, 0, 'f', 3)
                           .arg(pointerEnd, 0, 'f', 3)
                           .arg(ends.sound.size() > 0 ? ends.sound[0] : -1, 0, 'f', 3)
                           .arg(ends.sound.size() > 1 ? ends.sound[1] : -1, 0, 'f', 3)));
        // The pointer stops with the picture, not once the sound has caught up.
        EXPECT_LE(pointerEnd, ends.picture + 0.25) << output.constData();
        ASSERT_EQ(ends.sound.size(), 2u);
        const char* trackNames[] = { "microphone", "computer's sound" };
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(trackNames[i]);
            // Decoded AAC runs on by up to two blocks of 1024 samples: the encoder pads its
            // last block, and the decoder's priming block can stand before the first.
            EXPECT_LE(ends.sound[i], ends.picture + 2048.0 / 48000 + 0.001);
            // Short of the picture's end only with a word in the log saying which and why.
            const bool said
                = QString::fromUtf8(output.mid(from))
                      .contains(QStringLiteral("the %1 track of %2 ").arg(QLatin1String(trackNames[i]), name));
            if (!said) {
                EXPECT_GE(ends.sound[i], ends.picture - 0.025) << output.constData();
            }
        }
    }
    repaint.stop();
}
