// kivo-test-needs: display dbus pulse
// kivo-test-timeout: 1500
//
// The kivo program recording with its processor starved: every thread of it held to one
// CPU that a busy loop of this test shares at a higher priority (Kivo at nice 10), and,
// where the test may make a control group, to a tenth of a CPU's time by the kernel's
// bandwidth control, so its pictures and its sound come late and few. A stop keeps the
// picture and every sound track up to it, however far behind the picture was, and a kill
// finds the fragments whose time was over on disk.

#include "../capture/XScene.h"
#include "KivoRunning.h"
#include "Starving.h"
#include "support/MovieBoxes.h"

#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/tasks/Uptime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using kivo::test::BusyCpu;
using kivo::test::holdTo;
using kivo::test::kEventCeiling;
using kivo::test::threadsOf;
using kivo::test::waitUntil;
using namespace capture_test;
using platform::media::MovieReader;

namespace
{

// A share of the processor's time for a process and every thread it starts, kept by the
// kernel's bandwidth control in a control group of this test's own; where no control
// group can be made, `held()` is false and nothing is held.
class CpuQuota
{
public:
    CpuQuota(pid_t pid, double share)
        : pid_(pid)
    {
        const QString root = QStringLiteral("/sys/fs/cgroup/cpu");
        QFile own(QStringLiteral("/proc/self/cgroup"));
        if (!own.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : own.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() == 3 && fields[1].split(',').contains("cpu"))
                parent_ = root + QString::fromUtf8(fields[2]);
        }
        if (parent_.isEmpty())
            return;
        path_ = QStringLiteral("%1/kivo-starved-%2-%3").arg(parent_).arg(getpid()).arg(pid);
        if (!QDir().mkpath(path_))
            return;
        held_ = write(QStringLiteral("cpu.cfs_period_us"), "100000")
            && write(QStringLiteral("cpu.cfs_quota_us"), QByteArray::number(qRound(share * 100000)))
            && write(QStringLiteral("cgroup.procs"), QByteArray::number(pid));
    }
    ~CpuQuota()
    {
        if (path_.isEmpty())
            return;
        // Back with its parent, if it still runs, so the group can go.
        QFile back(parent_ + QStringLiteral("/cgroup.procs"));
        if (::kill(pid_, 0) == 0 && back.open(QIODevice::WriteOnly))
            back.write(QByteArray::number(pid_));
        back.close();
        QDir().rmdir(path_);
    }
    bool held() const { return held_; }

private:
    bool write(const QString& name, const QByteArray& value) const
    {
        QFile file(path_ + "/" + name);
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }

    pid_t pid_ = 0;
    QString parent_;
    QString path_;
    bool held_ = false;
};

// Processor time each thread of a process has had, as "name=seconds", for the figures:
// where a starved share went.
QString threadTimes(pid_t pid)
{
    QStringList out;
    for (pid_t tid : threadsOf(pid)) {
        QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (open < 0 || close < open || fields.size() < 13)
            continue;
        const double seconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
        if (seconds > 0)
            out << QStringLiteral("%1=%2").arg(QString::fromUtf8(line.mid(open + 1, close - open - 1))).arg(seconds);
    }
    return out.join(' ');
}

// Processor time a process has had, in seconds.
double processorSeconds(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// How long each track of a movie holds, read by decoding all of it.
struct Held {
    bool readable = false;
    double picture = 0; // the last frame's time plus its frame
    int frames = 0;
    std::vector<double> sound; // per audio track: its first sample's time plus its samples
    QString trouble;
};

Held decodeWhole(const QString& movie)
{
    Held held;
    auto reader = MovieReader::open(movie);
    if (!reader) {
        held.trouble = reader.error().message;
        return held;
    }
    double last = -1, step = 0;
    for (;;) {
        auto frame = (*reader)->nextVideoFrame();
        if (!frame) {
            held.trouble = frame.error().message;
            return held;
        }
        if (!*frame)
            break;
        if (last >= 0)
            step = (*frame)->seconds - last;
        last = (*frame)->seconds;
        ++held.frames;
    }
    const auto probe = platform::media::probeMovie(movie);
    double videoTrack = 0;
    if (probe)
        for (const auto& track : probe->tracks)
            if (track.kind == platform::media::MovieInfo::Track::Kind::video)
                videoTrack = track.durationSeconds;
    // The track's own length counts the last frame's time on screen.
    held.picture = std::max(videoTrack, last + step);
    for (int i = 0; i < (*reader)->audioTrackCount(); ++i) {
        auto sound = (*reader)->readAudio(i, { 48000, 0 });
        if (!sound) {
            held.trouble = sound.error().message;
            return held;
        }
        held.sound.push_back(sound->start.seconds() + double(sound->frameCount()) / 48000);
    }
    held.readable = true;
    return held;
}

// What an independent decoder says of a movie read through to its end: nothing when it
// decodes cleanly.
QByteArray decoderComplaints(const QString& movie)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // The pictures keep the times they were taken at, which a starved capture spaces
    // unevenly; ffmpeg's null output would move them onto a rate it guesses from the
    // first few, where two pictures a frame apart meet in one slot of a rate guessed too
    // low. The decoder's own complaints are what counts.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-nostdin", "-v", "error", "-i", movie, "-enc_time_base:v", "-1", "-f", "null", "-" });
    if (!ffmpeg.waitForFinished(kEventCeiling))
        return "ffmpeg did not finish";
    QByteArray said = ffmpeg.readAll();
    if (ffmpeg.exitCode() != 0)
        said += "\nffmpeg ended with " + QByteArray::number(ffmpeg.exitCode());
    return said;
}

// Whether the movie at `path` holds a whole fragment: a fragment's header and all of its
// media data. The index reaching the disk says nothing of what can be read.
bool holdsAWholeFragment(const QString& path)
{
    const QByteArray bytes = kivo::test::contents(path);
    bool fragmentOpen = false;
    for (const auto& [type, end] : kivo::test::movieBoxEnds(bytes)) {
        if (end > bytes.size())
            return false;
        if (type == "moof")
            fragmentOpen = true;
        else if (type == "mdat" && fragmentOpen)
            return true;
    }
    return false;
}

// The share of a CPU Kivo is held to where a control group can be made: a tenth, as a
// desktop busy with a build gives it. bench/first-fragment-starved sets another share
// and picks its rows.
double quotaShare()
{
    const double asked = qEnvironmentVariable("KIVO_BENCH_STARVED_SHARE").toDouble();
    return asked > 0 && asked <= 1 ? asked : 0.10;
}

class KivoStarvedCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        KIVO_REQUIRE_SOUND_SERVER();
        setSoundedCaptureDefaults();
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");
        // The computer's sound plays, so the output is awake as a desktop's is with sound
        // playing: an idle null sink renders only every two seconds, and its monitor
        // hands on nothing before then, which no recording could keep.
        playing.start(QStringLiteral("pacat"),
            { "--playback", "--device=nullsink", "--latency-msec=20", "--format=s16le", "--rate=48000", "--channels=2",
                "--volume=8192", "/dev/urandom" });
        ASSERT_TRUE(playing.waitForStarted(kEventCeiling)) << playing.errorString().toStdString();
        ASSERT_TRUE(waitUntil(
            [] {
                QByteArray inputs;
                return kivo::test::runProgram(QStringLiteral("pactl"), { "list", "short", "sink-inputs" }, &inputs) == 0
                    && !inputs.trimmed().isEmpty();
            },
            kEventCeiling))
            << "the computer's sound did not start playing";
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        playing.kill();
        playing.waitForFinished();
    }

    QStringList movies() const
    {
        QStringList names = QDir(folder).entryList({ "*.mov" }, QDir::Files, QDir::Name);
        names.removeIf([](const QString& n) { return n.endsWith(".staged.mov") || n.endsWith(".camera.mov"); });
        return names;
    }

    QProcess program;
    QProcess playing; // the computer's sound
    QByteArray output;
    QString folder;
};

} // namespace

TEST_F(KivoStarvedCapture, AStopKeepsThePictureAndTheSoundRolledUpToIt)
{
    struct Case {
        const char* name;
        bool moving;
        int signal;
        double at; // seconds after the first picture was taken
        double keeps; // seconds of picture kept at least
        double micKeeps; // seconds of the microphone's track kept at least
        double soundKeeps; // seconds of the computer's sound kept at least
    };
    const Case cases[] = {
        { "a still screen stopped 1 s in", false, SIGTERM, 1.0, 0.9, 0.9, 0.9 },
        { "a moving screen stopped 4 s in", true, SIGTERM, 4.0, 3.5, 3.5, 3.5 },
        // Fragments cut on the clock one after another, each holding the picture before
        // it: the recording goes on past every boundary to the stop.
        { "a moving screen stopped 11 s in", true, SIGTERM, 11.0, 10.5, 10.5, 10.5 },
        // A kill keeps the movie up to its last whole fragment of two seconds, cut on
        // the recording's clock however few pictures were encoded by then. How soon a
        // starved Kivo has its first fragment on disk (goal: 2.5 s after the first
        // picture) is reported; the kill comes once it is there, 3 s in at the earliest,
        // as one that came before would find nothing written yet. The test's
        // 440 Hz microphone hands its sound on two seconds at a time (its first block came
        // 1.7 s after the start when measured), so a starved program may have had none of it
        // by the cut: what it had not handed on is in the next fragment, and the track is
        // there however little it holds. The computer's sound comes as it plays.
        { "a moving screen killed 3 s in, its first fragment on disk", true, SIGKILL, 3.0, 1.9, 0.0, 1.9 },
    };
    const double asked = quotaShare();
    const QString onlyRow = qEnvironmentVariable("KIVO_BENCH_STARVED_ROW");
    for (const Case& c : cases) {
        if (!onlyRow.isEmpty() && !QString::fromLatin1(c.name).contains(onlyRow))
            continue;
        SCOPED_TRACE(c.name);
        const QStringList before = movies();
        output.clear();
        ASSERT_TRUE(kivo::test::startKivo(program, output));

        XScene scene;
        const xcb_window_t window = scene.window(QRect(0, 0, 960, 720), QColor(40, 90, 200));
        ChangingWindow repaint(scene, window);
        if (c.moving)
            repaint.start();

        std::optional<BusyCpu> busy;
        busy.emplace();
        const pid_t pid = pid_t(program.processId());
        ASSERT_TRUE(holdTo(pid, busy->cpu())) << "the system refused to hold Kivo to one CPU";
        std::optional<CpuQuota> quota;
        quota.emplace(pid, asked);
        const bool heldToQuota = quota->held();
        const double heldAt = platform::tasks::uptimeSeconds();
        const double heldFrom = processorSeconds(pid);

        xdotool({ "key", "super+shift+2" });
        // The movie's time zero is its first picture, which a starved Kivo takes late and
        // hands on later still; it says when it was taken, on the clock of this test.
        const QRegularExpression said(QStringLiteral("the first picture of (.+\\.mov) was taken at ([0-9.]+) s"));
        QRegularExpressionMatch first;
        ASSERT_TRUE(waitUntil(
            [&] {
                output += program.readAll();
                first = said.match(QString::fromUtf8(output));
                return first.hasMatch();
            },
            kEventCeiling))
            << output.constData();
        const QString movie = folder + "/" + first.captured(1);
        const double firstPicture = first.captured(2).toDouble();
        // The movie's header goes to disk with its first fragment: until then it is empty,
        // and a kill keeps nothing.
        std::optional<double> firstFragment;
        waitUntil(
            [&] {
                const double now = platform::tasks::uptimeSeconds();
                if (!firstFragment && holdsAWholeFragment(movie))
                    firstFragment = now - firstPicture;
                return now - firstPicture >= c.at && (c.signal != SIGKILL || firstFragment);
            },
            kEventCeiling);
        if (c.signal == SIGKILL && firstFragment)
            kivo::test::reportFigure(*firstFragment, 2.5, "first fragment on disk after the first picture, starved");
        const double share = (processorSeconds(pid) - heldFrom) / (platform::tasks::uptimeSeconds() - heldAt);
        // The hold took: Kivo had no more than it was held to (the bandwidth control
        // lets a period's quota run over by a tick), and it did run.
        EXPECT_LE(share, heldToQuota ? asked + 0.02 : 0.4);
        EXPECT_GT(share, 0.0);
        ASSERT_EQ(program.state(), QProcess::Running);
        const QString threads = threadTimes(pid);
        ::kill(pid, c.signal);
        const double rolled = platform::tasks::uptimeSeconds() - firstPicture;
        // What is kept is settled by the stop; the staging after it runs at full speed.
        const QString staging = QStringLiteral(".kivo-partial-") + QFileInfo(movie).completeBaseName();
        waitUntil(
            [&] {
                output += program.readAll();
                return program.state() == QProcess::NotRunning
                    || !QDir(folder).entryList({ staging + "*" }, QDir::Files | QDir::Hidden).isEmpty();
            },
            kEventCeiling);
        quota.reset();
        if (program.state() != QProcess::NotRunning)
            holdTo(pid, -1);
        busy.reset();
        repaint.stop();
        ASSERT_TRUE(program.state() == QProcess::NotRunning || program.waitForFinished(kEventCeiling))
            << output.constData();
        output += program.readAll();

        const QString& kept = movie;
        const Held held = decodeWhole(kept);
        QStringList sound;
        for (double s : held.sound)
            sound << QString::number(s, 'f', 3);
        std::printf("%s\n",
            QStringLiteral("[ figures ] %1: Kivo had %2 % of a CPU; signalled %3 s after the first picture was taken; "
                           "%4 bytes; picture %5 s in %6 frames; sound %7 s; first fragment on disk %8 s after "
                           "the first picture%9")
                .arg(QLatin1String(c.name), QString::number(share * 100, 'f', 1), QString::number(rolled, 'f', 2))
                .arg(QFileInfo(movie).size())
                .arg(QString::number(held.picture, 'f', 3))
                .arg(held.frames)
                .arg(sound.join(QStringLiteral(" and ")))
                .arg(firstFragment ? QString::number(*firstFragment, 'f', 2) : QStringLiteral("(not by the signal)"))
                .arg(heldToQuota ? QString() : QStringLiteral(" (no control group: held by priority only)"))
                .toUtf8()
                .constData());
        std::printf("%s\n",
            QStringLiteral("[ figures ] %1: processor time of Kivo's threads since it started, in s: %2")
                .arg(QLatin1String(c.name), threads)
                .toUtf8()
                .constData());
        if (qEnvironmentVariableIsSet("KIVO_BENCH_STARVED_LOG"))
            std::printf("%s\n", output.constData());
        ASSERT_TRUE(held.readable) << held.trouble.toStdString() << "\n" << output.constData();
        EXPECT_EQ(decoderComplaints(kept).toStdString(), "");
        EXPECT_GE(held.picture, c.keeps) << output.constData();
        EXPECT_FALSE(output.contains("Recording ended early")) << output.constData();
        // The microphone's track first, then the computer's sound.
        ASSERT_EQ(held.sound.size(), 2u);
        EXPECT_GE(held.sound[0], c.micKeeps) << output.constData();
        EXPECT_GE(held.sound[1], c.soundKeeps) << output.constData();
    }
}
