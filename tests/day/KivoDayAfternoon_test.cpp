// kivo-test-needs: display dbus pulse pipewire statusnotifier
// kivo-test-timeout: 900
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

#include "day/DayDesk.h"

#include "support/FixtureKivo.h"
#include "support/PipeWireProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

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

// Where the afternoon keeps what it saw: one screenshot per step and Kivo's log.
QString afternoonFolder() { return keptFolder(QStringLiteral("afternoon")); }

// The screen as the person sees it, kept under `name`.
QImage screenshot(const QString& name) { return screenshotInto(afternoonFolder(), name); }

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

// The person's voice into the microphone: the session's default source is the monitor of
// a sink of its own, which espeak-ng's words are played into. An idle null sink renders in
// blocks of up to two seconds, so a new recording of its monitor waits 1.3 to 3.3 s for its
// first sample, where a real microphone answers at once (and Kivo gives up on a microphone
// silent for two seconds). A listener asking for a short latency, there for the whole
// afternoon, keeps the sink rendering in short blocks, as a microphone delivers.
bool makeMicrophone()
{
    return runProgram(QStringLiteral("pactl"), { "load-module", "module-null-sink", "sink_name=voice" }) == 0
        && runProgram(QStringLiteral("pactl"), { "set-default-source", "voice.monitor" }) == 0
        && QProcess::startDetached(QStringLiteral("sh"),
            { "-c", "exec parec --latency-msec=10 --device=voice.monitor --raw >/dev/null 2>&1" });
}

// Someone talking into the microphone, over and over, until the end of its scope.
struct Speaker {
    QProcess process;
    explicit Speaker(const QString& words)
    {
        const QString wav = afternoonFolder() + QStringLiteral("/voice.wav");
        runProgram(QStringLiteral("espeak-ng"), { "-v", "en-us", "-s", "140", "-w", wav, words });
        process.start(QStringLiteral("sh"), { "-c", "while paplay --device=voice \"$0\"; do :; done", wav });
        process.waitForStarted(10000);
    }
    ~Speaker()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};
// How many recording streams the sound server has.
qsizetype listening()
{
    QByteArray out;
    runProgram(QStringLiteral("pactl"), { "list", "short", "source-outputs" }, &out);
    return out.trimmed().isEmpty() ? 0 : out.trimmed().count('\n') + 1;
}

// What ffprobe says of a movie or a GIF.
struct Probe {
    QString video; // "<codec> <width>x<height>"
    bool sound = false;
    double seconds = 0;
};

Probe probe(const QString& path)
{
    QByteArray out;
    runProgram(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height:format=duration", "-of", "json", path },
        &out);
    const QJsonObject found = QJsonDocument::fromJson(out).object();
    Probe p;
    for (const QJsonValue stream : found["streams"].toArray()) {
        if (stream["codec_type"] == QLatin1String("video"))
            p.video = QStringLiteral("%1 %2x%3")
                          .arg(stream["codec_name"].toString())
                          .arg(stream["width"].toInt())
                          .arg(stream["height"].toInt());
        p.sound |= stream["codec_type"] == QLatin1String("audio");
    }
    p.seconds = found["format"]["duration"].toString().toDouble();
    return p;
}

// The first or the last picture of a movie or a GIF.
QImage frameOf(const QString& path, bool first)
{
    const QString png = afternoonFolder() + QStringLiteral("/") + QFileInfo(path).fileName()
        + (first ? QStringLiteral(".first.png") : QStringLiteral(".last.png"));
    QFile::remove(png);
    QStringList args { "-loglevel", "error", "-y" };
    if (!first)
        args << "-sseof" << "-0.3";
    args << "-i" << path;
    args << (first ? QStringList { "-frames:v", "1" } : QStringList { "-update", "1" }) << png;
    runProgram(QStringLiteral("ffmpeg"), args);
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// The number of the recorded frame a dressed picture shows at its full size: the screen's
// card is found by the recording's desktop colour, which fills it below the row of number
// blocks along its top; -1 when it cannot be read.
int recordedFrame(const QImage& dressed)
{
    const QColor desktop(0x20, 0x28, 0x30);
    QRect box;
    for (int y = 0; y < dressed.height(); ++y)
        for (int x = 0; x < dressed.width(); ++x) {
            const QColor c = dressed.pixelColor(x, y);
            if (std::abs(c.red() - desktop.red()) + std::abs(c.green() - desktop.green())
                    + std::abs(c.blue() - desktop.blue())
                < 30)
                box |= QRect(x, y, 1, 1);
        }
    if (box.width() < 32)
        return -1;
    const int height = box.height() * 20 / 19;
    const QRect card(box.left(), box.bottom() + 1 - height, box.width(), height);
    return FixtureKivo::frameNumber(dressed.copy(card).scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// How far apart two pictures are, 0 to 255, seen small.
double difference(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull())
        return 255;
    const QImage x = a.scaled(96, 54, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.scaled(96, 54, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int j = 0; j < 54; ++j)
        for (int i = 0; i < 96; ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (96 * 54 * 3);
}

// The share of pixels that differ plainly between two pictures of one size.
double changedShare(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return 0;
    qsizetype changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            changed += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 90;
        }
    return double(changed) / (qsizetype(a.width()) * a.height());
}

// Ends the programs of this home started from `program` (by their ids).
void endInstalled(const QString& program)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0 || QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget() != program)
            continue;
        const QList<QByteArray> environment = contents(QStringLiteral("/proc/") + pid + QStringLiteral("/environ")).split('\0');
        if (environment.contains("HOME=" + QDir::homePath().toUtf8()))
            ::kill(pid.toInt(), SIGTERM);
    }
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
        const QStringList exec = desktopEntryCommand(prefix + QStringLiteral("/share/applications/com.norrix.kivo.desktop"));
        if (exec.isEmpty())
            return false;
        kivo = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        kivo->setProcessEnvironment(environment);
        kivo->setStandardOutputFile(afternoonFolder() + QStringLiteral("/kivo.log"), QIODevice::Append);
        kivo->setStandardErrorFile(afternoonFolder() + QStringLiteral("/kivo.log"), QIODevice::Append);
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

    // The first showing element named `name` (and of `role`, in the window named `window`,
    // when given).
    std::optional<Element> find(const QString& name, const QString& role = {}, const QString& window = {}) const
    {
        QString in;
        for (const Element& e : tree()) {
            if (e.depth == 1)
                in = e.name;
            if (e.showing && e.name == name && (role.isEmpty() || e.role == role) && !e.extents.isEmpty()
                && (window.isEmpty() || in == window))
                return e;
        }
        return std::nullopt;
    }

    std::optional<Element> waitFor(
        const QString& name, const QString& role = {}, int timeoutMs = 30000, const QString& window = {}) const
    {
        std::optional<Element> found;
        waitUntil([&] { return (found = find(name, role, window)).has_value(); }, timeoutMs);
        return found;
    }

    // Whether the window named `window` looks as its reference tests/day/references/<name>.png
    // does, seen small: where its panels, pictures and controls are, not its pixels (fonts,
    // clocks and moving pictures vary). KIVO_WRITE_REFERENCES=1 writes the reference.
    ::testing::AssertionResult looksAsBefore(const QString& window, const QString& name) const
    {
        std::optional<Element> frame;
        for (const Element& e : tree())
            if (e.depth == 1 && e.name == window && e.showing)
                frame = e;
        if (!frame)
            return ::testing::AssertionFailure() << "no window " << window.toStdString();
        const QImage picture = screenshot(QStringLiteral("ref-") + name).copy(frame->extents);
        return looksLikeReference(name, picture, afternoonFolder(), 40);
    }

    // The tree as it stands, kept beside the screenshots, for a failure's message.
    QString keepTree(const QString& name) const
    {
        const QString text = a11y.dump(tree());
        QFile file(afternoonFolder() + QStringLiteral("/") + name + QStringLiteral(".tree.txt"));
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
    for (const QFileInfo& kept : QDir(afternoonFolder()).entryInfoList(QDir::Files))
        QFile::remove(kept.filePath());
    put(QDir::homePath() + QStringLiteral("/.config/com.norrix.kivo/defaults.json"),
        QJsonDocument(QJsonObject { { "kivo4.firstRun.done", true } }).toJson());
    FixtureKivo fixture;
    fixture.name = QStringLiteral("Morning");
    fixture.size = QSize(1280, 720);
    fixture.seconds = 8;
    const auto made = fixture.make(kivos);
    ASSERT_TRUE(made.has_value()) << made.error().toStdString();
    ASSERT_TRUE(giveSpeech(made->movieURL, QStringLiteral("Hello there. This is the weekly report.")));

    ASSERT_TRUE(makeMicrophone());
    Helper windowManager(QStringLiteral("openbox"), { "--sm-disable" });
    Helper compositor(QStringLiteral("xcompmgr"));

    Day day;
    ASSERT_TRUE(day.a11y.connect()) << "the session's accessibility bus answers";
    ASSERT_TRUE(day.launch(prefix));
    ASSERT_TRUE(day.findApp()) << "Kivo shows on the accessibility bus";
    const auto card = day.waitFor(QStringLiteral("Morning, Just now"), QStringLiteral("push button"));
    ASSERT_TRUE(card) << "the kivo's card in the library:\n" << day.keepTree(QStringLiteral("01-library")).toStdString();
    screenshot(QStringLiteral("01-library"));

    // The editor: the kivo opens with a double click on its card.
    ASSERT_TRUE(clickAt(card->centre(), 1, 2));
    const auto share = day.waitFor(QStringLiteral("Share"), QStringLiteral("push button"));
    waitUntil([] { return false; }, 5000);
    screenshot(QStringLiteral("02-editor"));
    EXPECT_TRUE(day.looksAsBefore(QStringLiteral("Kivo"), QStringLiteral("afternoon-editor")));
    ASSERT_TRUE(share) << "the editor:\n" << day.keepTree(QStringLiteral("02-editor")).toStdString();
    day.keepTree(QStringLiteral("02-editor"));
    // Every change is saved as it is made: the edit beside the movie says what was done.
    const QString editsFile = kivos + QStringLiteral("/Morning.edits.json");
    const auto edits = [&] { return QJsonDocument::fromJson(contents(editsFile)).object(); };
    const auto saved = [&](const std::function<bool(const QJsonObject&)>& holds) {
        return waitUntil([&] { return holds(edits()); }, 20000);
    };
    const auto strip = [&] { return day.find(QStringLiteral("The strip: every edit on this kivo")); };
    const auto film = [&] { return day.find(QStringLiteral("Trim: drag the yellow ends")); };
    // The place on the strip's film of a moment of the recording (the film shows all of it).
    const double recorded = 8.1;
    const auto onFilm = [&](double seconds) {
        const QRect whole = strip()->extents;
        return QPoint(whole.left() + int(whole.width() * seconds / recorded), film()->centre().y());
    };
    const auto press = [&](const QString& name, const QString& window = {}) {
        const auto button = day.waitFor(name, QStringLiteral("push button"), 30000, window);
        return button && clickAt(button->centre());
    };
    ASSERT_TRUE(strip() && film());

    // A zoom of its own in the still stretch: a click on the film puts the playhead there.
    // (The edit file is written at the first change: until then the pills tell the zooms.)
    qsizetype zoomsBefore = 0;
    for (const Element& e : day.tree())
        zoomsBefore += e.role == QLatin1String("push button") && e.name.startsWith(QLatin1String("Zoom "));
    EXPECT_EQ(zoomsBefore, 2) << "the automatic edit zooms at the two clicks";
    ASSERT_TRUE(clickAt(onFilm(3.4)));
    ASSERT_TRUE(press(QStringLiteral("Zoom")));
    ASSERT_TRUE(saved([&](const QJsonObject& e) { return e.value("zooms").toArray().size() == zoomsBefore + 1; }))
        << contents(editsFile).toStdString();
    QJsonObject added;
    for (const QJsonValue zoom : edits().value("zooms").toArray())
        if (zoom["start"].toDouble() > 2.6 && zoom["start"].toDouble() < 4.5)
            added = zoom.toObject();
    ASSERT_FALSE(added.isEmpty()) << "the new zoom starts at the playhead: " << contents(editsFile).toStdString();
    screenshot(QStringLiteral("03-zoom"));

    // Its aim, dragged on the preview to the lower right.
    const auto aim = day.waitFor(QStringLiteral("Aim frame for the selected zoom"));
    ASSERT_TRUE(aim) << day.keepTree(QStringLiteral("03-zoom")).toStdString();
    ASSERT_TRUE(dragFrom(aim->centre(), aim->centre() + QPoint(120, 60)));
    const auto addedNow = [&](const QJsonObject& e) {
        for (const QJsonValue zoom : e.value("zooms").toArray())
            if (zoom["id"] == added["id"])
                return zoom.toObject();
        return QJsonObject();
    };
    ASSERT_TRUE(saved([&](const QJsonObject& e) {
        const QJsonObject zoom = addedNow(e);
        return zoom["centerX"].toDouble() > added["centerX"].toDouble() + 0.05
            && zoom["centerY"].toDouble() > added["centerY"].toDouble() + 0.05
            && e.value("aimedZooms").toArray().contains(added["id"]);
    })) << contents(editsFile).toStdString();
    screenshot(QStringLiteral("04-aim"));

    // A cut at 4.5 s of the recording splits the kept part into two clips.
    ASSERT_TRUE(clickAt(onFilm(4.5)));
    ASSERT_TRUE(press(QStringLiteral("Cut")));
    ASSERT_TRUE(saved([&](const QJsonObject& e) {
        const QJsonArray splits = e.value("splits").toArray();
        return e.value("clips").toArray().size() == 2 && splits.size() == 1 && std::abs(splits[0].toDouble() - 4.5) < 0.3;
    })) << contents(editsFile).toStdString();
    screenshot(QStringLiteral("05-cut"));

    // The end trimmed by its yellow handle, about three quarters of a second in.
    const double trimOut = edits().value("trimOut").toDouble();
    const auto end = day.waitFor(QStringLiteral("Trim the end"));
    ASSERT_TRUE(end) << day.keepTree(QStringLiteral("05-cut")).toStdString();
    const int along = int(strip()->extents.width() * 0.75 / recorded);
    ASSERT_TRUE(dragFrom(end->centre(), end->centre() - QPoint(along, 0)));
    ASSERT_TRUE(saved([&](const QJsonObject& e) {
        return e.value("trimOut").toDouble() < trimOut - 0.4 && e.value("trimOut").toDouble() > trimOut - 1.2;
    })) << trimOut << contents(editsFile).toStdString();
    screenshot(QStringLiteral("06-trim"));

    // Another look; undone and done again with the keys.
    const auto backdrop = [&](const char* name) {
        return saved([&](const QJsonObject& e) { return e["look"]["backdrop"] == QLatin1String(name); });
    };
    ASSERT_TRUE(backdrop("dawn"));
    ASSERT_TRUE(press(QStringLiteral("Ember")));
    ASSERT_TRUE(backdrop("ember")) << contents(editsFile).toStdString();
    screenshot(QStringLiteral("07-look"));
    ASSERT_TRUE(keys(QStringLiteral("ctrl+z")));
    EXPECT_TRUE(backdrop("dawn")) << contents(editsFile).toStdString();
    ASSERT_TRUE(keys(QStringLiteral("ctrl+shift+z")));
    EXPECT_TRUE(backdrop("ember")) << contents(editsFile).toStdString();
    const QJsonObject edited = edits();

    // Captions by the system recognizer, from the kivo's speech; they show in the video.
    ASSERT_TRUE(press(QStringLiteral("Captions")));
    ASSERT_TRUE(day.waitFor(QStringLiteral("Captions on"), QStringLiteral("push button"), kEventCeiling))
        << day.keepTree(QStringLiteral("08-captions")).toStdString();
    ASSERT_TRUE(saved([&](const QJsonObject& e) { return e["look"]["captions"] == true && e["captionsFile"].isString(); }))
        << contents(editsFile).toStdString();
    const QByteArray captions = contents(kivos + QStringLiteral("/") + edits()["captionsFile"].toString());
    QFile::remove(afternoonFolder() + "/08-captions.json");
    put(afternoonFolder() + "/08-captions.json", captions);
    EXPECT_TRUE(captions.toLower().contains("report") || captions.toLower().contains("hello")) << captions.toStdString();
    EXPECT_TRUE(day.find(QStringLiteral("Caption line")).has_value());
    screenshot(QStringLiteral("08-captions"));

    // A voiceover from 1 s on: the person speaks into the microphone (espeak-ng into the
    // default source) while the kivo plays.
    ASSERT_TRUE(clickAt(onFilm(1.0)));
    const qsizetype streams = listening();
    ASSERT_TRUE(press(QStringLiteral("Voiceover")));
    Speaker speaker(QStringLiteral("And now a word from the narrator."));
    ASSERT_TRUE(press(QStringLiteral("Start talking"))) << day.keepTree(QStringLiteral("09-voiceover")).toStdString();
    // (The card's buttons change faster than the accessibility tree follows: the sound
    // server says when Kivo listens, and Space stops, as the Stop button's tip says.)
    EXPECT_TRUE(waitUntil([&] { return listening() > streams; }, kEventCeiling)) << "Kivo records the microphone";
    screenshot(QStringLiteral("09-voiceover"));
    // The person talks for a moment before stopping.
    waitUntil([] { return false; }, 2500);
    ASSERT_TRUE(keys(QStringLiteral("space")));
    // When no voiceover lands, the card's sentence (and the focus) say why.
    const bool voiceoverSaved = saved([&](const QJsonObject& e) { return e["voiceovers"].toArray().size() == 1; });
    if (!voiceoverSaved)
        screenshot(QStringLiteral("10-voiceover-missing"));
    ASSERT_TRUE(voiceoverSaved) << contents(editsFile).toStdString()
                                << day.keepTree(QStringLiteral("10-voiceover-missing")).toStdString();
    const QJsonObject voiceover = edits()["voiceovers"][0].toObject();
    EXPECT_GT(voiceover["duration"].toDouble(), 1.0) << "the person talked for a moment";
    EXPECT_TRUE(QFileInfo(kivos + QStringLiteral("/") + voiceover["file"].toString()).size() > 0);
    screenshot(QStringLiteral("10-voiceover"));
    day.keepTree(QStringLiteral("10-voiceover"));

    // Share: a movie at 1080p into a folder.
    ASSERT_TRUE(press(QStringLiteral("Share")));
    ASSERT_TRUE(press(QStringLiteral("Video")));
    const auto fullHD = [&] {
        for (const Element& e : day.tree())
            if (e.showing && e.name.startsWith(QLatin1String("1080p")))
                return std::optional(e);
        return std::optional<Element>();
    };
    ASSERT_TRUE(fullHD()) << day.keepTree(QStringLiteral("11-share")).toStdString();
    ASSERT_TRUE(clickAt(fullHD()->centre()));
    screenshot(QStringLiteral("11-share"));
    ASSERT_TRUE(press(QStringLiteral("Save")));
    const QString exports = kivos + QStringLiteral("/Exports");
    ASSERT_TRUE(day.waitFor(QStringLiteral("Reveal in Files"), QStringLiteral("push button"), 90000))
        << day.keepTree(QStringLiteral("12-shared")).toStdString();
    screenshot(QStringLiteral("12-shared"));
    EXPECT_TRUE(day.looksAsBefore(QStringLiteral("Share"), QStringLiteral("afternoon-share-saved")));
    const QStringList movies = QDir(exports).entryList({ "*.mp4" });
    ASSERT_EQ(movies, QStringList { "Morning.mp4" }) << QDir(exports).entryList().join(' ').toStdString();
    const QString mp4 = exports + QStringLiteral("/Morning.mp4");

    // The length the edit plays for: the kept part, less what sped-up stretches save.
    const QJsonObject final = edits();
    double length = final["trimOut"].toDouble() - final["trimIn"].toDouble(0);
    for (const QJsonValue skip : final["skips"].toArray())
        if (!skip["keep"].toBool())
            length -= (skip["span"]["end"].toDouble() - skip["span"]["start"].toDouble()) * (1 - 1 / skip["rate"].toDouble());
    const Probe movie = probe(mp4);
    EXPECT_EQ(movie.video, "h264 1920x1080");
    EXPECT_NEAR(movie.seconds, length, 0.15);
    EXPECT_TRUE(movie.sound) << "the voiceover and the speech are in it";
    const QImage movieFirst = frameOf(mp4, true), movieLast = frameOf(mp4, false);
    EXPECT_NEAR(recordedFrame(movieFirst), final["trimIn"].toDouble(0) * fixture.framesPerSecond, 1)
        << "the movie starts where the edit does";

    // A GIF onto the clipboard: another program pastes it as a file.
    ASSERT_TRUE(press(QStringLiteral("Done")));
    ASSERT_TRUE(press(QStringLiteral("Share")));
    ASSERT_TRUE(press(QStringLiteral("GIF")));
    screenshot(QStringLiteral("13-gif"));
    ASSERT_TRUE(press(QStringLiteral("Copy")));
    ASSERT_TRUE(day.waitFor(QStringLiteral("Reveal in Files"), QStringLiteral("push button"), 90000))
        << day.keepTree(QStringLiteral("13-gif")).toStdString();
    screenshot(QStringLiteral("14-copied"));
    QByteArray pasted;
    ASSERT_EQ(runProgram(QStringLiteral("xclip"), { "-selection", "clipboard", "-o", "-t", "text/uri-list" }, &pasted), 0);
    const QString gif = QUrl(QString::fromUtf8(pasted).split(QRegularExpression("\\s+")).first()).toLocalFile();
    ASSERT_TRUE(gif.endsWith(QLatin1String(".gif")) && QFileInfo::exists(gif)) << pasted.toStdString();
    const Probe animation = probe(gif);
    EXPECT_TRUE(animation.video.startsWith(QLatin1String("gif "))) << animation.video.toStdString();
    EXPECT_NEAR(animation.seconds, length, 0.2);
    EXPECT_NEAR(recordedFrame(frameOf(gif, true)), final["trimIn"].toDouble(0) * fixture.framesPerSecond, 1)
        << "the GIF starts where the edit does";
    EXPECT_LT(difference(frameOf(gif, false), movieLast), 24) << "the GIF ends on the movie's last picture";
    EXPECT_GT(difference(movieFirst, movieLast), 24) << "the first and last pictures are not the same";
    ASSERT_TRUE(press(QStringLiteral("Done")));

    // Back in the library: the kivo's card shows its dressed poster, and the pointer
    // moving over it scrubs through the kivo.
    ASSERT_TRUE(press(QStringLiteral("Back to Kivos")));
    const auto cardNow = [&] {
        for (const Element& e : day.tree())
            if (e.showing && e.role == QLatin1String("push button") && e.name.startsWith(QLatin1String("Morning, ")))
                return std::optional(e);
        return std::optional<Element>();
    };
    std::optional<Element> again;
    ASSERT_TRUE(waitUntil([&] { return (again = cardNow()).has_value(); }, kEventCeiling))
        << day.keepTree(QStringLiteral("15-library")).toStdString();
    moveTo(QPoint(10, 10));
    // The poster is the edit's picture: its backdrop now, where the card is bare.
    QImage poster;
    EXPECT_TRUE(waitUntil([&] {
        poster = screenshot(QStringLiteral("15-library")).copy(again->extents);
        return difference(poster, QImage(poster.size(), QImage::Format_RGB32)) > 30;
    }, 30000)) << "the card shows a poster";
    const QRect picture = again->extents.adjusted(0, 0, 0, -again->extents.height() / 3);
    // Near its left edge the card shows an early moment of the recording, near its right a
    // late one (the pointer itself is left out of the comparison: it stays off the picture's middle).
    const auto shownAt = [&](double along, const QString& name) {
        moveTo(QPoint(picture.left() + int(picture.width() * along), picture.bottom()));
        return screenshot(name).copy(picture.adjusted(picture.width() / 5, 0, -picture.width() / 5, -picture.height() / 5));
    };
    double changed = 0;
    EXPECT_TRUE(waitUntil([&] {
        changed = changedShare(shownAt(0.1, QStringLiteral("16-scrub-early")), shownAt(0.9, QStringLiteral("16-scrub-late")));
        return changed > 0.02;
    }, 30000)) << "the card's picture follows the pointer: " << changed;

    // Opened again, the kivo has its edit as it was left.
    ASSERT_TRUE(clickAt(again->centre(), 1, 2));
    ASSERT_TRUE(day.waitFor(QStringLiteral("Captions on"), QStringLiteral("push button"), 30000))
        << day.keepTree(QStringLiteral("17-reopened")).toStdString();
    screenshot(QStringLiteral("17-reopened"));
    QSet<QString> pills;
    for (const Element& e : day.tree())
        if (e.showing && e.role == QLatin1String("push button")
            && (e.name.startsWith(QLatin1String("Zoom ")) || e.name.startsWith(QLatin1String("Voiceover, "))))
            pills << e.name;
    EXPECT_EQ(pills.size(), 4) << QStringList(pills.values()).join(" | ").toStdString();
    for (const char* key : { "zooms", "clips", "splits", "trimOut", "voiceovers", "look", "captionsFile" })
        EXPECT_EQ(edits()[key], final[key]) << key;

    // Settings › Files: the kivos folder moves, and the library follows it.
    ASSERT_TRUE(press(QStringLiteral("Back to Kivos")));
    const QString elsewhere = QDir::homePath() + QStringLiteral("/Elsewhere/Kivos");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(keys(QStringLiteral("ctrl+comma")));
    auto files = day.waitFor(QStringLiteral("Files"), {}, 30000);
    screenshot(QStringLiteral("18-settings"));
    EXPECT_TRUE(day.looksAsBefore(QStringLiteral("Settings"), QStringLiteral("afternoon-settings")));
    ASSERT_TRUE(files) << day.keepTree(QStringLiteral("18-settings")).toStdString();
    ASSERT_TRUE(clickAt(files->centre()));
    ASSERT_TRUE(press(QStringLiteral("Change…"))) << day.keepTree(QStringLiteral("18-settings")).toStdString();
    // The folder chooser: the person types where, then confirms the move.
    std::optional<Element> where;
    ASSERT_TRUE(waitUntil([&] {
        for (const Element& e : day.tree())
            if (e.showing && e.name == QLatin1String("Directory:") && e.role != QLatin1String("list"))
                where = e;
        return where.has_value();
    }, 30000)) << day.keepTree(QStringLiteral("19-choose")).toStdString();
    ASSERT_TRUE(clickAt(where->centre()));
    ASSERT_TRUE(xdo({ "type", "--delay", "20", elsewhere }));
    screenshot(QStringLiteral("19-choose"));
    // One press takes the typed folder.
    ASSERT_TRUE(press(QStringLiteral("Move Kivos Here")));
    const std::optional<Element> move = day.waitFor(QStringLiteral("Move"), QStringLiteral("push button"), 30000);
    screenshot(QStringLiteral("20-confirm"));
    ASSERT_TRUE(move) << day.keepTree(QStringLiteral("20-confirm")).toStdString();
    ASSERT_TRUE(clickAt(move->centre()));
    // The move ends with Videos › Kivo pointing at the new place; the files show there
    // before it has ended.
    EXPECT_TRUE(waitUntil([&] {
        return QFileInfo::exists(elsewhere + "/Morning.mov") && QFileInfo::exists(elsewhere + "/Morning.edits.json")
            && QFileInfo(kivos).symLinkTarget() == elsewhere;
    }, 60000)) << QDir(elsewhere).entryList().join(' ').toStdString() << "; Videos › Kivo points at "
               << QFileInfo(kivos).symLinkTarget().toStdString();
    // Settings closes (through the window manager, Alt+F4), and the library reads the new
    // folder: the kivo is still there, and one more put there shows.
    const auto settings = day.waitFor(QStringLiteral("Files"), {}, 10000, QStringLiteral("Settings"));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(clickAt(settings->centre()));
    ASSERT_TRUE(keys(QStringLiteral("alt+F4")));
    EXPECT_TRUE(
        waitUntil([&] { return !day.find(QStringLiteral("Files"), {}, QStringLiteral("Settings")); }, kEventCeiling))
        << "Settings closes";
    FixtureKivo evening = fixture;
    evening.name = QStringLiteral("Evening");
    evening.seconds = 3;
    ASSERT_TRUE(evening.make(elsewhere + QStringLiteral("/incoming")).has_value());
    for (const QString& name : { QStringLiteral("Evening.cursor.json"), QStringLiteral("Evening.keys.json"), QStringLiteral("Evening.mov") })
        ASSERT_TRUE(QFile::rename(elsewhere + QStringLiteral("/incoming/") + name, elsewhere + QStringLiteral("/") + name));
    const auto eveningShows = [&] {
        for (const Element& e : day.tree())
            if (e.showing && e.name.startsWith(QLatin1String("Evening, ")))
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(eveningShows, kEventCeiling)) << day.keepTree(QStringLiteral("21-moved")).toStdString();
    EXPECT_TRUE(cardNow().has_value());
    screenshot(QStringLiteral("21-moved"));
    EXPECT_TRUE(day.looksAsBefore(QStringLiteral("Kivo"), QStringLiteral("afternoon-library")));

    // Go live: Kivo Camera is set up once, then a video app reading it receives the dressed screen.
    const QString deviceUid = QStringLiteral("com.norrix.kivo.camera.device");
    const QRgb idleCard = qRgb(23, 23, 28);
    const auto cameraRunning = [&] {
        int found = 0;
        for (const auto& node : dumpedNodes())
            found += node.first.startsWith(deviceUid);
        return found == 2;
    };
    // Kivo Camera outlives Kivo by design; the day ends it with the rest of its programs.
    const auto endCamera = qScopeGuard([&] { endInstalled(prefix + QStringLiteral("/bin/kivo-camera")); });
    ASSERT_TRUE(press(QStringLiteral("Go live"), QStringLiteral("Kivo")));
    ASSERT_TRUE(day.waitFor(QStringLiteral("Add"), QStringLiteral("push button"), 30000))
        << day.keepTree(QStringLiteral("22-setup")).toStdString();
    screenshot(QStringLiteral("22-setup"));
    EXPECT_TRUE(day.looksAsBefore(QStringLiteral("Set up Kivo Camera"), QStringLiteral("afternoon-camera-setup")));
    ASSERT_TRUE(press(QStringLiteral("Add"), QStringLiteral("Set up Kivo Camera")));
    ASSERT_TRUE(waitUntil(cameraRunning, 60000)) << "Kivo Camera is running";
    screenshot(QStringLiteral("23-added"));
    day.keepTree(QStringLiteral("23-added"));
    EXPECT_TRUE(QFileInfo::exists(QDir::homePath() + QStringLiteral("/.config/autostart/kivo-camera.desktop")))
        << "without systemd, Kivo Camera starts with the session from its autostart entry";

    CameraConsumer call(deviceUid);
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(waitUntil([&] { return !call.frames().empty(); }, kEventCeiling)) << "the call sees Kivo Camera";
    EXPECT_EQ(call.frames().back().corner, idleCard) << "its idle card first";

    ASSERT_TRUE(press(QStringLiteral("Go live"), QStringLiteral("Set up Kivo Camera")));
    const auto stopLive = day.waitFor(QStringLiteral("Stop live"), {}, 60000);
    screenshot(QStringLiteral("24-live"));
    ASSERT_TRUE(stopLive) << day.keepTree(QStringLiteral("24-live")).toStdString();
    day.keepTree(QStringLiteral("24-live"));
    EXPECT_TRUE(waitUntil([&] {
        const auto frames = call.frames();
        return !frames.empty() && frames.back().corner != idleCard;
    }, 60000)) << "the call receives the dressed screen";
    screenshot(QStringLiteral("25-on-air"));
    EXPECT_TRUE(day.looksAsBefore(QStringLiteral("Kivo Live"), QStringLiteral("afternoon-live-bar")));

    // Stop: the call is back on the idle card.
    ASSERT_TRUE(clickAt(day.find(QStringLiteral("Stop live"))->centre()));
    const size_t stoppedAt = call.frames().size();
    EXPECT_TRUE(waitUntil([&] {
        const auto frames = call.frames();
        return frames.size() > stoppedAt && frames.back().corner == idleCard;
    }, 30000)) << "after Stop the call sees the idle card again";
    EXPECT_TRUE(waitUntil([&] { return !day.find(QStringLiteral("Stop live")); }, kEventCeiling))
        << "the live bar goes";
    screenshot(QStringLiteral("26-stopped"));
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
    // About 80 s on a quiet machine; a busy one has taken 280 s and more.
    ASSERT_TRUE(waitUntil([&] { return day.state() == QProcess::NotRunning; }, 840000));
    EXPECT_EQ(day.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(day.exitCode(), 0) << "the afternoon passed (its own report is above)";
}
