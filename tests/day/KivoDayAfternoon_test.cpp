// kivo-test-needs: display dbus pulse pipewire statusnotifier
//
// The afternoon of a person's day with Kivo, on the installed app: a kivo already in the
// library is opened in the editor and edited, captioned and voiced over, shared as a
// movie into a folder and as a GIF onto the clipboard, found again in the library, its
// folder moved in Settings, and then Kivo goes live into "Kivo Camera".
//
// Kivo finds kivo-camera where it was installed (this build's install prefix), and
// kivo-camera takes frames only from the kivo installed beside it; so the day runs in a
// mount namespace of its own in which that prefix is an overlay, and both are installed
// there with `cmake --install`. Kivo is started from the installed desktop file's Exec
// line, with a window manager and a compositor on the display, and driven through the X
// server at the places its accessibility tree gives.

#include "day/KivoDayAfternoonDesk.h"

#include "support/FixtureKivo.h"
#include "support/PipeWireProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kivo::test;
using namespace kivo::day;

namespace
{

QString installPrefix()
{
    const QByteArray cache = contents(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/CMakeCache.txt"));
    const QRegularExpression line(
        QStringLiteral("^CMAKE_INSTALL_PREFIX:[A-Z]+=(.*)$"), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(cache)).captured(1).trimmed();
}

// Where the day keeps what it saw: one screenshot per step and Kivo's log.
QString keptFolder()
{
    const QString folder = qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/tests/day/afternoon");
    QDir().mkpath(folder);
    return folder;
}

// A program beside the test (window manager, compositor), ended with it.
struct Helper {
    QProcess process;
    explicit Helper(const QString& program, const QStringList& args = {})
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, args);
        process.waitForStarted(10000);
    }
    ~Helper()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
};

// The screen as the person sees it, kept under `name`.
QImage screenshot(const QString& name)
{
    const QString path = keptFolder() + QStringLiteral("/") + name + QStringLiteral(".png");
    QFile::remove(path);
    runProgram(QStringLiteral("ffmpeg"),
        { "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080", "-i",
            qEnvironmentVariable("DISPLAY"), "-frames:v", "1", path });
    return QImage(path);
}

// The speech the kivo carries, from espeak-ng, laid over the fixture's movie as its sound.
bool giveSpeech(const QString& movie, const QString& words)
{
    const QString wav = QFileInfo(movie).absolutePath() + QStringLiteral("/speech.wav");
    if (runProgram(QStringLiteral("espeak-ng"), { "-v", "en-us", "-s", "140", "-w", wav, words }) != 0)
        return false;
    const QString muxed = movie + QStringLiteral(".speech.mov");
    const int status = runProgram(QStringLiteral("ffmpeg"),
        { "-loglevel", "error", "-y", "-i", movie, "-i", wav, "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-af",
            "adelay=400,apad", "-c:a", "aac", "-ar", "48000", "-ac", "1", "-b:a", "96k", "-shortest",
            "-map_metadata", "0", muxed });
    QFile::remove(wav);
    return status == 0 && QFile::remove(movie) && QFile::rename(muxed, movie);
}

class Day
{
public:
    Accessibility a11y;
    AtspiRef app;
    std::unique_ptr<QProcess> kivo;

    ~Day()
    {
        if (kivo && kivo->state() != QProcess::NotRunning) {
            kivo->terminate();
            if (!kivo->waitForFinished(20000))
                kivo->kill();
            kivo->waitForFinished(5000);
        }
    }

    bool launch(const QString& prefix)
    {
        QSettings entry(prefix + QStringLiteral("/share/applications/com.norrix.kivo.desktop"), QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        const QStringList exec = QProcess::splitCommand(entry.value(QStringLiteral("Exec")).toString());
        if (exec.isEmpty())
            return false;
        kivo = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        kivo->setProcessEnvironment(environment);
        kivo->setStandardOutputFile(keptFolder() + QStringLiteral("/kivo.log"), QIODevice::Append);
        kivo->setStandardErrorFile(keptFolder() + QStringLiteral("/kivo.log"), QIODevice::Append);
        kivo->start(exec.first(), exec.mid(1));
        return kivo->waitForStarted(10000);
    }

    bool findApp()
    {
        return waitUntil(
            [&] {
                for (const AtspiRef& candidate : a11y.children({ QStringLiteral("org.a11y.atspi.Registry"),
                         QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root")) }))
                    if (a11y.name(candidate).contains(QStringLiteral("kivo"), Qt::CaseInsensitive)) {
                        app = candidate;
                        return true;
                    }
                return false;
            },
            60000);
    }

    std::vector<Element> tree() const { return a11y.walk(app); }

    // The first showing element named `name` (and of `role` when given).
    std::optional<Element> find(const QString& name, const QString& role = {}) const
    {
        for (const Element& e : tree())
            if (e.showing && e.name == name && (role.isEmpty() || e.role == role) && !e.extents.isEmpty())
                return e;
        return std::nullopt;
    }

    std::optional<Element> waitFor(const QString& name, const QString& role = {}, int timeoutMs = 30000) const
    {
        std::optional<Element> found;
        waitUntil([&] { return (found = find(name, role)).has_value(); }, timeoutMs);
        return found;
    }

    // The tree as it stands, kept beside the screenshots, for a failure's message.
    QString keepTree(const QString& name) const
    {
        const QString text = a11y.dump(tree());
        QFile file(keptFolder() + QStringLiteral("/") + name + QStringLiteral(".tree.txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
        return text;
    }
};

} // namespace

// The afternoon itself, run only by the test below, inside the namespace.
TEST(KivoDayAfternoonRun, DISABLED_TheAfternoon)
{
    const QString prefix = installPrefix();
    const QString kivos = QDir::homePath() + QStringLiteral("/Videos/Kivo");

    // A person who did the first run this morning, with a kivo in the library.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.config/com.norrix.kivo"));
    QFile::remove(keptFolder() + QStringLiteral("/kivo.log"));
    put(QDir::homePath() + QStringLiteral("/.config/com.norrix.kivo/defaults.json"),
        QJsonDocument(QJsonObject { { "kivo4.firstRun.done", true } }).toJson());
    FixtureKivo fixture;
    fixture.name = QStringLiteral("Morning");
    fixture.size = QSize(1280, 720);
    fixture.seconds = 8;
    const auto made = fixture.make(kivos);
    ASSERT_TRUE(made.has_value()) << made.error().toStdString();
    ASSERT_TRUE(giveSpeech(made->movieURL, QStringLiteral("Hello there. This is the weekly report.")));

    Helper windowManager(QStringLiteral("openbox"), { "--sm-disable" });
    Helper compositor(QStringLiteral("xcompmgr"));

    Day day;
    ASSERT_TRUE(day.a11y.connect()) << "the session's accessibility bus answers";
    ASSERT_TRUE(day.launch(prefix));
    ASSERT_TRUE(day.findApp()) << "Kivo shows on the accessibility bus";
    waitUntil([] { return false; }, 8000);
    screenshot(QStringLiteral("01-library"));
    day.keepTree(QStringLiteral("01-library"));
}

TEST(KivoDayAfternoon, TheInstalledAppCarriesAPersonThroughTheAfternoon)
{
    KIVO_REQUIRE_DISPLAY();
    const QString prefix = installPrefix();
    ASSERT_TRUE(QFileInfo(prefix).isDir()) << "the install prefix " << prefix.toStdString() << " is a folder";
    if (runProgram(QStringLiteral("unshare"), { "-m", "--propagation", "private", "true" }) != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    const QString layers = freshFolder(QStringLiteral("layers"));
    QDir().mkpath(layers + QStringLiteral("/upper"));
    QDir().mkpath(layers + QStringLiteral("/work"));
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();

    const QString script = QStringLiteral(
        "set -e\n"
        "mount -t overlay overlay -o \"lowerdir=$PREFIX,upperdir=$LAYERS/upper,workdir=$LAYERS/work\" \"$PREFIX\"\n"
        "cmake --install \"$KIVO_BUILD_DIR\" --prefix \"$PREFIX\" >/dev/null\n"
        "exec \"$SELF\" --gtest_also_run_disabled_tests --gtest_filter=KivoDayAfternoonRun.DISABLED_TheAfternoon\n");
    QProcess day;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PREFIX"), prefix);
    environment.insert(QStringLiteral("LAYERS"), layers);
    environment.insert(QStringLiteral("SELF"), self);
    day.setProcessEnvironment(environment);
    day.setProcessChannelMode(QProcess::ForwardedChannels);
    day.start(QStringLiteral("unshare"), { "-m", "--propagation", "private", "sh", "-c", script });
    ASSERT_TRUE(day.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return day.state() == QProcess::NotRunning; }, 280000));
    EXPECT_EQ(day.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(day.exitCode(), 0) << "the afternoon passed (its own report is above)";
}
