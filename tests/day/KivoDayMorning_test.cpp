// kivo-test-needs: display dbus pulse statusnotifier
//
// The morning of a person's day with the installed Kivo, driven as that person would:
// the first launch shows the first run and the tray item; a test window is recorded
// from the record panel with the microphone (a voice spoken by espeak-ng), two bursts
// of clicks with a still stretch between, a shortcut, a pause and resume from the
// tray's menu and a stop with the hot key; the automatic edit is in the editor and its
// preview plays; quitting from the tray while a second recording rolls keeps that
// recording, and the next launch goes straight to the main window.
//
// Each step is a function of its own, so that a step whose window changes (the pick of
// a window, the moment after a stop) can be swapped for its new form alone.

#include "day/KivoDayMorningDesk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <xcb/xcb.h>

using kivo::test::kEventCeiling;
using namespace kivo::day;

namespace
{

const QString kWelcome = QStringLiteral("Welcome to Kivo");
const QString kMainWindow = QStringLiteral("Kivo");
const QString kTestWindowTitle = QStringLiteral("Morning Notes");

// A window of another program for Kivo to record: titled, managed, and quiet.
class TestWindow
{
public:
    explicit TestWindow(QRect rect)
    {
        c_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id = xcb_generate_id(c_);
        const uint32_t values[] = { 0xe8eef5u };
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(rect.x()), int16_t(rect.y()),
            uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL, values);
        const QByteArray title = kTestWindowTitle.toUtf8();
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
            title.constData());
        xcb_map_window(c_, id);
        xcb_flush(c_);
    }
    ~TestWindow()
    {
        xcb_destroy_window(c_, id);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    xcb_window_t id = 0;

private:
    xcb_connection_t* c_ = nullptr;
};

double movieSeconds(const QString& path)
{
    return output(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path })
        .trimmed()
        .toDouble();
}

bool hasSoundTrack(const QString& path)
{
    return output(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=index"), QStringLiteral("-of"),
            QStringLiteral("csv=p=0"), path })
        .trimmed()
        .size()
        > 0;
}

class KivoDayMorning : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        staging_ = new QTemporaryDir;
        QString why;
        program_ = installKivo(staging_->path(), &why);
        installProblem_ = why;
    }
    static void TearDownTestSuite()
    {
        delete staging_;
        staging_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(program_.isEmpty()) << installProblem_.toStdString();
        ASSERT_TRUE(kivo::test::haveDisplay());
        kivosFolder = QDir::homePath() + QStringLiteral("/Videos/Kivo");

        // The desktop: a window manager with a compositor, as on a person's machine.
        windowManager = std::make_unique<Helper>(QStringLiteral("openbox"));
        // Windows mapped while openbox is still taking over the screen stay unmanaged.
        ASSERT_TRUE(waitUntil(
            [] {
                return output(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
                    .contains(QStringLiteral("window id"));
            },
            kEventCeiling));
        compositor = std::make_unique<Helper>(QStringLiteral("xcompmgr"));

        // The microphone: a source that hears what is played into the sink "voice";
        // espeak-ng speaks into it while the person works.
        output(QStringLiteral("pactl"), { "load-module", "module-null-sink", "sink_name=voice" });
        output(QStringLiteral("pactl"),
            { "load-module", "module-remap-source", "source_name=mic", "master=voice.monitor",
                "source_properties=device.description=Desk_Microphone" });
        output(QStringLiteral("pactl"), { "set-default-source", "mic" });

        QString why;
        ASSERT_TRUE(a11y.connect(&why)) << why.toStdString();
    }

    void TearDown() override
    {
        if (kivo && kivo->state() != QProcess::NotRunning) {
            kivo::test::signalProgram(*kivo, SIGTERM);
            if (!kivo->waitForFinished(60000))
                kivo->kill();
            kivo->waitForFinished(5000);
        }
        kivo.reset();
        speaker.reset();
    }

    // Kivo as the desktop starts it: the desktop entry's program, with no arguments,
    // readable by a screen reader.
    void launch()
    {
        kivo = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        kivo->setProcessEnvironment(environment);
        kivo->setProcessChannelMode(QProcess::ForwardedChannels);
        kivo->start(program_);
        ASSERT_TRUE(kivo->waitForStarted(20000));
    }

    // espeak-ng speaking into the microphone, for as long as it has words.
    void speak(const QString& words)
    {
        speaker = std::make_unique<Helper>(QStringLiteral("sh"),
            QStringList { QStringLiteral("-c"),
                QStringLiteral("espeak-ng --stdout \"$0\" | paplay --device=voice"), words });
    }

    QStringList movies() const
    {
        QStringList found;
        for (const QFileInfo& file : QDir(kivosFolder).entryInfoList({ QStringLiteral("*.mov") }, QDir::Files, QDir::Time))
            if (!file.fileName().contains(QStringLiteral(".staged.")) && !file.fileName().contains(QStringLiteral(".camera.")))
                found << file.absoluteFilePath();
        return found;
    }

    bool rolling() const { return trayLabels().contains(QStringLiteral("Pause")); }
    bool paused() const { return trayLabels().contains(QStringLiteral("Resume")); }

    // ---- The steps ----

    // 1. A fresh home: the first run shows and reads the machine, the tray item is
    // there, and finishing the first run opens the record panel.
    void firstLaunch()
    {
        ASSERT_FALSE(QFile::exists(QDir::homePath() + QStringLiteral("/.config/com.norrix.kivo/defaults.json")));
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(waitUntil([] { return visibleWindows(kWelcome).size() == 1; }, 60000)) << "the first run opens";
        EXPECT_TRUE(waitUntil([] { return !trayItem().isEmpty(); }, kEventCeiling)) << "the tray item registers";
        EXPECT_TRUE(visibleWindows(kMainWindow).isEmpty());
        EXPECT_TRUE(
            waitUntil([&] { return a11y.named(QStringLiteral("Continue"), kWelcome).has_value(); }, kEventCeiling))
            << "the first run's window is readable";
        const QImage welcome = screenshot(QStringLiteral("01-first-run-welcome"));
        EXPECT_TRUE(looksLikeReference(QStringLiteral("first-run-welcome"), windowPicture(welcome, kWelcome), shotsFolder()));

        ASSERT_TRUE(a11y.click(QStringLiteral("Continue"), kWelcome));
        // The rows read the machine: on X11 the screen needs no grant, so it is on and
        // the first kivo can be recorded.
        for (const QString& row : { QStringLiteral("Screen Recording"), QStringLiteral("Microphone"), QStringLiteral("Camera") })
            EXPECT_TRUE(waitUntil([&] { return a11y.named(row, kWelcome).has_value(); }, kEventCeiling))
                << row.toStdString();
        const QImage permissions = screenshot(QStringLiteral("02-first-run-permissions"));
        EXPECT_TRUE(looksLikeReference(QStringLiteral("first-run-permissions"), windowPicture(permissions, kWelcome), shotsFolder()));

        ASSERT_TRUE(a11y.click(QStringLiteral("Record your first kivo"), kWelcome));
        EXPECT_TRUE(waitUntil([] { return visibleWindows(kWelcome).isEmpty(); }, kEventCeiling))
            << "the first run closes";
        ASSERT_TRUE(waitUntil([&] { return a11y.named(QStringLiteral("Window")).has_value(); }, kEventCeiling))
            << "the record panel opens";
        screenshot(QStringLiteral("03-record-panel"));
    }

    // Picks the test window on the record panel as a person does: the Window tile puts
    // the picker over the screen, the pointer over the window outlines it with its name,
    // and a click picks it.
    void pickTheTestWindow(QRect window)
    {
        ASSERT_TRUE(a11y.click(QStringLiteral("Window")));
        ASSERT_TRUE(waitUntil(
            [&] { return a11y.named(QStringLiteral("Pick a window to record it.")).has_value(); }, kEventCeiling))
            << "the hint asks for a window";
        // The outline is told by its picture (the overlay is not in the accessibility
        // tree): the window's pale grey takes the outline's blue tint.
        const QPoint inside = window.topLeft() + QPoint(40, 60);
        const auto tinted = [&](const QImage& screen) {
            if (!screen.valid(inside))
                return false;
            const QRgb pixel = screen.pixel(inside);
            return qBlue(pixel) - qRed(pixel) > 30;
        };
        // A move made before the picker is up goes unseen, and a pointer that stays put
        // sends nothing: the pointer steps between two spots until the window is outlined.
        const QPoint spots[] = { window.topLeft() + QPoint(160, 120), window.topLeft() + QPoint(180, 140) };
        int step = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                moveTo(spots[step++ % 2]);
                return tinted(screenshot(QStringLiteral("04-window-outlined")));
            },
            kEventCeiling))
            << "the picker outlines the window under the pointer";
        clickAt(spots[step % 2]);
        const QString picked = QStringLiteral("Recording the %1 window. Click another window to switch.").arg(kTestWindowTitle);
        EXPECT_TRUE(waitUntil([&] { return a11y.named(picked).has_value(); }, kEventCeiling))
            << "the panel names the picked window: " << a11y.names().join(u'|').toStdString();
    }

    // Record, the countdown, and the recording rolling as the tray tells it.
    void startRecording()
    {
        // The panel is the one window titled Kivo, besides the picker, while the main
        // window is not open.
        const QImage picked = screenshot(QStringLiteral("05-window-picked"));
        // The panel stands higher or lower at the screen's bottom edge from run to run, and
        // its clear top shows whatever lies behind it: the band from its hint line to the
        // bottom of its bar holds all it shows.
        const QImage panel = windowPicture(picked, kMainWindow);
        EXPECT_TRUE(looksLikeReference(
            QStringLiteral("record-panel"), panel.copy(0, 56, panel.width(), 162), shotsFolder()));
        ASSERT_TRUE(a11y.click(QStringLiteral("Record")));
        ASSERT_TRUE(waitUntil([&] { return rolling(); }, 60000))
            << "the recording rolls: " << trayLabels().join(u',').toStdString();
    }

    // What the person does while it rolls: a still start, a burst of clicks while
    // talking, a still stretch, a second burst and a shortcut.
    void performTheTake(QRect window)
    {
        linger(3);
        speak(QStringLiteral("Good morning. This is the first part of the notes."));
        clickAt(window.topLeft() + QPoint(200, 150));
        linger(0.4);
        clickAt(window.topLeft() + QPoint(260, 170));
        linger(0.4);
        moveTo(window.topLeft() + QPoint(300, 200));
        screenshot(QStringLiteral("06-first-burst"));
        // The still stretch: nothing moves, nothing is said (speech is the person's work
        // too, so it starts once the words are out).
        ASSERT_TRUE(waitUntil([&] { return !speaker || !speaker->running(); }, kEventCeiling)) << "the words end";
        linger(7);
        clickAt(window.topLeft() + QPoint(600, 400));
        linger(0.4);
        clickAt(window.topLeft() + QPoint(640, 420));
        linger(0.4);
        keys(QStringLiteral("ctrl+s"));
        linger(1);
    }

    void pauseAndResumeFromTheTray()
    {
        ASSERT_TRUE(pickFromTray(QStringLiteral("Pause"))) << trayLabels().join(u',').toStdString();
        ASSERT_TRUE(waitUntil([&] { return paused(); }, kEventCeiling)) << trayLabels().join(u',').toStdString();
        screenshot(QStringLiteral("07-paused"));
        linger(2);
        ASSERT_TRUE(pickFromTray(QStringLiteral("Resume"))) << trayLabels().join(u',').toStdString();
        ASSERT_TRUE(waitUntil([&] { return rolling(); }, kEventCeiling)) << trayLabels().join(u',').toStdString();
        linger(3);
    }

    void stopWithTheHotKey()
    {
        keys(QStringLiteral("super+shift+2"));
        ASSERT_TRUE(waitUntil([&] { return !rolling() && !paused(); }, kEventCeiling))
            << "the hot key stops the recording: " << trayLabels().join(u',').toStdString();
    }

    // After the stop the staged moment plays over the whole screen, then hands over to
    // the editor in the main window.
    void waitForTheEditor()
    {
        const QStringList size = xdotool({ QStringLiteral("getdisplaygeometry") }).split(u' ', Qt::SkipEmptyParts);
        ASSERT_EQ(size.size(), 2);
        const QSize screen(size[0].toInt(), size[1].trimmed().toInt());
        // The moment is Kivo's one window that covers the screen.
        const auto momentShows = [&] {
            for (const QString& id : visibleWindows(kMainWindow)) {
                const auto rect = windowGeometry(id);
                if (rect && rect->width() >= screen.width() - 8 && rect->height() >= screen.height() * 9 / 10)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(waitUntil(momentShows, kEventCeiling)) << "the staged moment comes up after the stop";
        // Its beats (the recording lifted, the pill naming what the edit did, the flight
        // into the editor) come at their own pace: the screen is kept as often as it can
        // be while the moment is up.
        for (const QString& earlier : QDir(shotsFolder()).entryList({ QStringLiteral("08-moment-*") }))
            QFile::remove(shotsFolder() + u'/' + earlier);
        for (int shot = 1; shot <= 12 && momentShows(); ++shot)
            screenshot(QStringLiteral("08-moment-%1").arg(shot, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(waitUntil([&] { return !momentShows(); }, kEventCeiling)) << "the moment hands over";
        ASSERT_TRUE(waitUntil([] { return visibleWindows(kMainWindow).size() == 1; }, 60000))
            << "the main window holds the kivo after the moment";
        ASSERT_TRUE(waitUntil(
            [&] {
                return a11y.named(QStringLiteral("Play"), kMainWindow).has_value()
                    || a11y.named(QStringLiteral("Pause"), kMainWindow).has_value();
            },
            kEventCeiling))
            << "the editor opens the recording";
    }

    // The automatic edit as the kivo's edits file keeps it: the still start and the
    // end trimmed, the still stretch between the bursts found, a zoom at each burst.
    void checkTheAutomaticEdit()
    {
        ASSERT_EQ(movies().size(), 1) << movies().join(u' ').toStdString();
        const QString movie = movies().first();
        const double length = movieSeconds(movie);
        EXPECT_GT(length, 10) << "the recording holds the take";
        EXPECT_TRUE(hasSoundTrack(movie)) << "the microphone was recorded";
        const QString editsPath = movie.chopped(4) + QStringLiteral(".edits.json");
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(editsPath); }, 60000)) << editsPath.toStdString();
        const QJsonObject plan = QJsonDocument::fromJson(kivo::test::contents(editsPath)).object();
        SCOPED_TRACE(QJsonDocument(plan).toJson().toStdString());

        EXPECT_GT(plan.value(QStringLiteral("trimIn")).toDouble(), 0.5) << "the still start is trimmed";

        // The still stretch: about seven seconds between the bursts. A recording with
        // sound keeps its pace unless the person chooses otherwise.
        const QJsonArray skips = plan.value(QStringLiteral("skips")).toArray();
        std::optional<QJsonObject> still;
        for (const QJsonValue& skip : skips) {
            const QJsonObject span = skip.toObject().value(QStringLiteral("span")).toObject();
            if (span.value(QStringLiteral("end")).toDouble() - span.value(QStringLiteral("start")).toDouble() > 4)
                still = skip.toObject();
        }
        ASSERT_TRUE(still.has_value()) << "the still stretch is found";
        EXPECT_GT(still->value(QStringLiteral("rate")).toDouble(), 1);
        EXPECT_EQ(still->value(QStringLiteral("keep")).toBool(), hasSoundTrack(movie))
            << "sped up in a recording without sound, only suggested in one with it";

        // A zoom at each burst: one before the still stretch, one after it.
        const double stillStart = still->value(QStringLiteral("span")).toObject().value(QStringLiteral("start")).toDouble();
        const double stillEnd = still->value(QStringLiteral("span")).toObject().value(QStringLiteral("end")).toDouble();
        int before = 0, after = 0;
        for (const QJsonValue& zoom : plan.value(QStringLiteral("zooms")).toArray()) {
            const double start = zoom.toObject().value(QStringLiteral("start")).toDouble();
            before += start < stillStart ? 1 : 0;
            after += start >= stillEnd - 1 ? 1 : 0;
        }
        EXPECT_GE(before, 1) << "a zoom at the first burst";
        EXPECT_GE(after, 1) << "a zoom at the second burst";
        const double trimOut = plan.value(QStringLiteral("trimOut")).toDouble(length);
        EXPECT_GT(trimOut, stillEnd);
        EXPECT_LE(trimOut, length);
    }

    // Pauses the editor's preview, unless it reaches the end first (it plays on from
    // where it stood, and the edit is short).
    ::testing::AssertionResult previewStandsStill()
    {
        const bool still = waitUntil(
            [&] {
                if (const auto pause = a11y.named(QStringLiteral("Pause"), kMainWindow)) {
                    clickAt(a11y.extents(*pause).center());
                    // The click takes once the button reads Play; on a busy machine (the
                    // staged movie renders beside the editor) that can take longer than a
                    // fixed pause, and a second click would start it again.
                    waitUntil([&] { return a11y.named(QStringLiteral("Play"), kMainWindow).has_value(); }, 5000);
                }
                return a11y.named(QStringLiteral("Play"), kMainWindow).has_value();
            },
            30000);
        return still ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the preview does not stop";
    }

    // The preview plays the edit: its button turns to Pause and the picture moves.
    void playThePreview()
    {
        // The moment hands the editor its player still playing.
        ASSERT_TRUE(previewStandsStill());
        const QImage editor = screenshot(QStringLiteral("09-editor"));
        EXPECT_TRUE(looksLikeReference(QStringLiteral("editor"), windowPicture(editor, kMainWindow), shotsFolder()));
        ASSERT_TRUE(a11y.click(QStringLiteral("Play"), kMainWindow));
        EXPECT_TRUE(
            waitUntil([&] { return a11y.named(QStringLiteral("Pause"), kMainWindow).has_value(); }, kEventCeiling))
            << "the preview plays";
        linger(1.5);
        screenshot(QStringLiteral("09a-editor-playing"));
        EXPECT_TRUE(previewStandsStill());
        screenshot(QStringLiteral("09b-editor-paused"));
    }

    // 8. A second recording (the whole display, by the hot key) rolls when the person
    // quits from the tray: Kivo ends, and the recording is kept and plays.
    void quitWhileASecondRecordingRolls()
    {
        keys(QStringLiteral("super+shift+2"));
        ASSERT_TRUE(waitUntil([&] { return rolling(); }, 60000)) << trayLabels().join(u',').toStdString();
        moveTo(QPoint(400, 400));
        linger(3);
        moveTo(QPoint(900, 500));
        screenshot(QStringLiteral("10-second-recording"));
        ASSERT_TRUE(pickFromTray(QStringLiteral("Quit Kivo"))) << trayLabels().join(u',').toStdString();
        ASSERT_TRUE(kivo->waitForFinished(kEventCeiling)) << "Kivo ends after the quit";
        EXPECT_EQ(kivo->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(kivo->exitCode(), 0);
        ASSERT_EQ(movies().size(), 2) << "the second recording is kept: " << movies().join(u' ').toStdString();
        const QString second = movies().first();
        EXPECT_GT(movieSeconds(second), 2) << "and it plays";
        const QString staged = second.chopped(4) + QStringLiteral(".staged.mov");
        EXPECT_GT(movieSeconds(staged), 2) << "and it was staged before Kivo ended: " << staged.toStdString();
    }

    void nextLaunchShowsNoFirstRun()
    {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(waitUntil([] { return visibleWindows(kMainWindow).size() == 1; }, 60000))
            << "the main window opens at the next launch";
        EXPECT_TRUE(visibleWindows(kWelcome).isEmpty()) << "the first run is over";
        ASSERT_TRUE(waitUntil([] { return !trayItem().isEmpty(); }, kEventCeiling));
        EXPECT_TRUE(
            waitUntil([&] { return a11y.named(QStringLiteral("Record"), kMainWindow).has_value(); }, kEventCeiling))
            << "the library is drawn";
        const QImage library = screenshot(QStringLiteral("11-next-launch"));
        EXPECT_TRUE(looksLikeReference(QStringLiteral("library"), windowPicture(library, kMainWindow), shotsFolder()));
        ASSERT_TRUE(pickFromTray(QStringLiteral("Quit Kivo")));
        ASSERT_TRUE(kivo->waitForFinished(60000));
        EXPECT_EQ(kivo->exitCode(), 0);
    }

    QString kivosFolder;
    Accessibility a11y;
    std::unique_ptr<Helper> windowManager;
    std::unique_ptr<Helper> compositor;
    std::unique_ptr<Helper> speaker;
    std::unique_ptr<QProcess> kivo;

    static inline QTemporaryDir* staging_ = nullptr;
    static inline QString program_;
    static inline QString installProblem_;
};

} // namespace

TEST_F(KivoDayMorning, FirstLaunchRecordStopEditAndQuitWhileRolling)
{
    TestWindow notes(QRect(320, 200, 1000, 640));
    // A map request that reached openbox while it was still settling in is asked again.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!visibleWindows(kTestWindowTitle).isEmpty())
                return true;
            xdotool({ QStringLiteral("windowmap"), QString::number(notes.id) });
            return false;
        },
        kEventCeiling));
    const auto notesRect = windowGeometry(visibleWindows(kTestWindowTitle).first());
    ASSERT_TRUE(notesRect.has_value());

    ASSERT_NO_FATAL_FAILURE(firstLaunch());
    ASSERT_NO_FATAL_FAILURE(pickTheTestWindow(*notesRect));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(performTheTake(*notesRect));
    ASSERT_NO_FATAL_FAILURE(pauseAndResumeFromTheTray());
    ASSERT_NO_FATAL_FAILURE(stopWithTheHotKey());
    ASSERT_NO_FATAL_FAILURE(waitForTheEditor());
    ASSERT_NO_FATAL_FAILURE(checkTheAutomaticEdit());
    ASSERT_NO_FATAL_FAILURE(playThePreview());
    ASSERT_NO_FATAL_FAILURE(quitWhileASecondRecordingRolls());
    ASSERT_NO_FATAL_FAILURE(nextLaunchShowsNoFirstRun());
}
