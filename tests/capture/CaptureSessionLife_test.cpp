// kivo-test-needs: display pulse
//
// A recording's life beyond the plain run: Kivo's own windows left out, pause and
// resume, discard, a disk that fills up, Go live, and plugged-in devices.

#include "XScene.h"

#include "capture/CaptureSession.h"
#include "capture/CursorTrack.h"
#include "capture/KeystrokeTrack.h"
#include "library/folders/KivoIdentity.h"
#include "live/values/LiveFrameBox.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/screen/ShareableContent.h"
#include "platform/tasks/Uptime.h"
#include "support/XAtoms.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>

#include <cerrno>
#include <thread>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::freshFolder;
using platform::devices::CaptureDevice;
using platform::devices::FakeVideoProvider;
using Kind = CaptureSession::Outcome::Kind;

namespace
{

const QColor kRed(220, 30, 30);
const QColor kYellow(240, 220, 40);

// Puts fake video devices in place for one test.
class FakeDevices
{
public:
    explicit FakeDevices(std::vector<CaptureDevice> devices, platform::devices::VideoFormat format = { 640, 360, 30 })
        : provider(std::make_shared<FakeVideoProvider>(format))
    {
        provider->setDevices(std::move(devices));
        platform::devices::VideoDevices::setCurrent(provider);
    }
    ~FakeDevices() { platform::devices::VideoDevices::setCurrent(nullptr); }
    std::shared_ptr<FakeVideoProvider> provider;
};

CaptureDevice device(const QString& id, CaptureDevice::Kind kind)
{
    return { id, id + " name", kind, "/dev/fake", "fake", false };
}

double largestGap(const std::vector<platform::media::MovieReader::VideoFrame>& frames)
{
    double gap = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        gap = std::max(gap, frames[i].seconds - frames[i - 1].seconds);
    return gap;
}

class CaptureSessionLife : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        setCaptureDefaults();
    }
};

} // namespace

// Kivo's own window is left out of a display recording, frame and all, whether it lies
// right on the root (an overlay, or any window with no window manager) or inside the
// frame of a reparenting window manager (openbox), where the root's child is the
// manager's frame and carries no process id of its own.
TEST_F(CaptureSessionLife, KivosOwnWindowIsLeftOutOfTheDisplay)
{
    struct Case {
        const char* name;
        bool managed; // a normal window rather than an overlay
        bool openbox;
    };
    const Case cases[] = {
        { "an overlay, no window manager", false, false },
        { "a normal window, no window manager", true, false },
        { "a normal window framed by openbox", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QProcess> windowManager;
        XScene scene;
        if (c.openbox) {
            windowManager = std::make_unique<QProcess>();
            windowManager->start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
            ASSERT_TRUE(windowManager->waitForStarted(10000)) << "openbox is needed (scripts/setup)";
            ASSERT_TRUE(kivo::test::waitUntil([&] { return scene.windowManagerRunning(); }, kEventCeiling));
        }
        // Behind everything: another program's window covering the whole part of the screen
        // that Kivo's window and its frame take.
        const xcb_window_t behind = scene.window(QRect(0, 0, 1000, 800), kRed);
        OwnWindow own(kYellow, c.managed);
        own.setGeometry(300, 200, 400, 200);
        own.show();
        // A window manager stacks its frames where it likes: the other window goes under.
        // A map request that reached openbox while it was still settling in is asked again.
        if (c.openbox)
            ASSERT_TRUE(kivo::test::waitUntil(
                [&] {
                    scene.lower(behind);
                    if (own.isExposed())
                        return true;
                    xdotool({ QStringLiteral("windowmap"), QString::number(own.winId()) });
                    return false;
                },
                kEventCeiling));
        ASSERT_TRUE(kivo::test::waitUntil([&] { return own.isExposed(); }, kEventCeiling));
        if (c.openbox) {
            ASSERT_TRUE(kivo::test::waitUntil(
                [&] { return !scene.isRootChild(xcb_window_t(own.winId())) && own.frameMargins().top() > 0; }, 20000));
        }
        spin(300);
        const QRect frame = own.frameGeometry();
        ASSERT_TRUE(QRect(0, 0, 1000, 800).contains(frame)) << frame.x() << "," << frame.y();
        // Inside the window, on its title bar and at its frame's corners.
        std::vector<QPoint> points { own.geometry().center(), frame.topLeft() + QPoint(2, 2),
            frame.bottomRight() - QPoint(2, 2) };
        if (c.openbox)
            points.push_back(QPoint(frame.center().x(), frame.top() + own.frameMargins().top() / 2));
        // On screen, our window and its frame are really there.
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        for (const QPoint p : points)
            ASSERT_FALSE(near(screen.pixel(p), kRed, 10)) << p.x() << "," << p.y();

        const QString folder = freshFolder();
        auto session = CaptureSession::make();
        auto movie = session->start(CaptureSubject::display(), folder, {});
        ASSERT_TRUE(movie.has_value());
        // Frames, not a time: a loaded machine may take longer to compose the first ones.
        ASSERT_TRUE(kivo::test::waitUntil([&] { return session->appendedFrames() >= 10; }, kEventCeiling));
        const auto statistics = session->streamStatistics();
        ASSERT_EQ(session->stop().kind(), Kind::cut);
        ASSERT_TRUE(statistics.has_value());
        EXPECT_GT(statistics->composed, 0);

        const auto frames = readFrames(*movie);
        ASSERT_FALSE(frames.empty());
        for (const auto& recorded : { frames.front().image, frames.back().image }) {
            for (const QPoint p : points) // in the recording: the other program's window
                EXPECT_TRUE(near(recorded.pixel(p), kRed))
                    << p.x() << "," << p.y() << " " << std::hex << recorded.pixel(p);
            EXPECT_TRUE(near(recorded.pixel(150, 150), kRed)); // elsewhere: as on screen
        }
        own.hide();
        if (windowManager) {
            windowManager->terminate();
            windowManager->waitForFinished(10000);
            scene.forgetWindowManager();
        }
    }
}

namespace
{

// Sets the root's background for one test and puts the server's own back afterwards.
struct Desktop {
    ~Desktop()
    {
        if (paper) {
            xcb_delete_property(c, root, kivo::test::atom(c, "_XROOTPMAP_ID"));
            xcb_delete_property(c, root, kivo::test::atom(c, "_XSETROOT_ID"));
            xcb_free_pixmap(c, paper);
        }
        if (stub)
            xcb_free_pixmap(c, stub);
        xcb_disconnect(c);
        QProcess::execute(QStringLiteral("xsetroot"), { QStringLiteral("-def") });
    }
    void solid(const QColor& colour)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), { QStringLiteral("-solid"), colour.name() }), 0)
            << "xsetroot is needed (scripts/setup)";
    }
    // A wallpaper as light desktops set one: a pixmap as large as the screen, left half
    // `left` and right half `right`, as the root's background and in _XROOTPMAP_ID.
    void wallpaper(int split, const QColor& left, const QColor& right)
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        paper = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, paper, root, screen->width_in_pixels, screen->height_in_pixels);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, paper, 0, nullptr);
        for (const auto& [colour, part] :
            { std::pair(left, xcb_rectangle_t { 0, 0, uint16_t(split), screen->height_in_pixels }),
                std::pair(right,
                    xcb_rectangle_t { int16_t(split), 0, uint16_t(screen->width_in_pixels - split),
                        screen->height_in_pixels }) }) {
            const uint32_t pixel = colour.rgb() & 0xffffffu;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            xcb_poly_fill_rectangle(c, paper, gc, 1, &part);
        }
        xcb_free_gc(c, gc);
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &paper);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, kivo::test::atom(c, "_XROOTPMAP_ID"), XCB_ATOM_PIXMAP,
            32, 1, &paper);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // A picture the size of `picture` as the root's background, which the server tiles
    // over the screen from its top left corner, as a tool that sets a picture on the root
    // leaves it: named in `property` (_XSETROOT_ID), or in none; or, with `placeholder`,
    // _XSETROOT_ID names only a one-pixel bitmap kept to free the tool's colours later.
    void picture(const QImage& picture, const char* property, bool placeholder = false)
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        paper = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, paper, root, uint16_t(picture.width()), uint16_t(picture.height()));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, paper, 0, nullptr);
        const QImage rows = picture.convertToFormat(QImage::Format_RGB32);
        // A few rows a request keeps each under the server's request size.
        for (int y = 0; y < rows.height(); y += 16) {
            const int count = std::min(16, rows.height() - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, paper, gc, uint16_t(rows.width()), uint16_t(count), 0,
                int16_t(y), 0, screen->root_depth, uint32_t(rows.bytesPerLine() * count), rows.constScanLine(y));
        }
        xcb_free_gc(c, gc);
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &paper);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        if (placeholder) {
            stub = xcb_generate_id(c);
            xcb_create_pixmap(c, 1, stub, root, 1, 1);
        }
        if (property)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, kivo::test::atom(c, property), XCB_ATOM_PIXMAP, 32, 1,
                placeholder ? &stub : &paper);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_pixmap_t paper = XCB_NONE;
    xcb_pixmap_t stub = XCB_NONE;
};

// A picture of four colours in quarters, 640 x 480, that the root tiles: rows and columns
// differ, so a band of it repeated down or across shows the wrong colours.
const QColor kPictureQuarters[2][2]
    = { { QColor(30, 90, 200), QColor(200, 120, 40) }, { QColor(40, 170, 80), QColor(190, 50, 160) } };
constexpr QSize kPictureSize(640, 480);

QImage quartersPicture()
{
    QImage picture(kPictureSize, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int w = kPictureSize.width() / 2, h = kPictureSize.height() / 2;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            painter.fillRect(column * w, row * h, w, h, kPictureQuarters[row][column]);
    return picture;
}

QColor quartersAt(QPoint p)
{
    const int x = p.x() % kPictureSize.width(), y = p.y() % kPictureSize.height();
    return kPictureQuarters[y < kPictureSize.height() / 2 ? 0 : 1][x < kPictureSize.width() / 2 ? 0 : 1];
}

} // namespace

// Where Kivo's own window stands with nothing of another program's behind it, the
// recording shows the desktop: the root's colour, the compositor's backdrop, the
// wallpaper pixmap a desktop set, or a tiled picture set on the root that only
// _XSETROOT_ID or nothing at all names, under a window manager that frames the window.
TEST_F(CaptureSessionLife, WhereKivosWindowStoodTheDesktopIsRecorded)
{
    enum class Ground {
        colour,
        compositor,
        wallpaper,
        pictureNamedBySetroot,
        pictureNamedByNone,
        pictureBesideAPlaceholder
    };
    const QColor kLeft(30, 90, 200);
    const QColor kRight(200, 120, 40);
    for (const Ground ground : { Ground::colour, Ground::compositor, Ground::wallpaper, Ground::pictureNamedBySetroot,
             Ground::pictureNamedByNone, Ground::pictureBesideAPlaceholder }) {
        SCOPED_TRACE(int(ground));
        XScene scene;
        Desktop desktop;
        QProcess windowManager;
        windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        ASSERT_TRUE(windowManager.waitForStarted(10000)) << "openbox is needed (scripts/setup)";
        ASSERT_TRUE(kivo::test::waitUntil([&] { return scene.windowManagerRunning(); }, kEventCeiling));
        QProcess compositor;
        if (ground == Ground::compositor) {
            compositor.start(QStringLiteral("xcompmgr"), QStringList());
            ASSERT_TRUE(compositor.waitForStarted(10000)) << "xcompmgr is needed (scripts/setup)";
        }
        const bool picture = ground == Ground::pictureNamedBySetroot || ground == Ground::pictureNamedByNone
            || ground == Ground::pictureBesideAPlaceholder;
        if (ground == Ground::wallpaper)
            desktop.wallpaper(500, kLeft, kRight);
        else if (picture)
            desktop.picture(quartersPicture(), ground == Ground::pictureNamedByNone ? nullptr : "_XSETROOT_ID",
                ground == Ground::pictureBesideAPlaceholder);
        else
            desktop.solid(kLeft);

        OwnWindow own(kYellow, true);
        own.setGeometry(300, 200, 400, 200);
        own.show();
        ASSERT_TRUE(kivo::test::waitUntil(
            [&] {
                if (own.isExposed())
                    return true;
                xdotool({ QStringLiteral("windowmap"), QString::number(own.winId()) });
                return false;
            },
            kEventCeiling));
        ASSERT_TRUE(kivo::test::waitUntil(
            [&] { return !scene.isRootChild(xcb_window_t(own.winId())) && own.frameMargins().top() > 0; },
            kEventCeiling));
        const QRect frame = own.frameGeometry();
        // What the screen shows where no window stands, once the window is drawn there.
        QRgb bare = 0;
        ASSERT_TRUE(kivo::test::waitUntil(
            [&] {
                const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                bare = screen.pixel(1800, 1000);
                return near(screen.pixel(own.geometry().center()), kYellow, 10)
                    && (ground != Ground::colour || near(bare, kLeft, 10));
            },
            kEventCeiling));

        const QString folder = freshFolder();
        auto session = CaptureSession::make();
        auto movie = session->start(CaptureSubject::display(), folder, {});
        ASSERT_TRUE(movie.has_value());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return session->appendedFrames() >= 10; }, kEventCeiling));
        // Reading the desktop under the window leaves the screen as it was.
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(near(screen.pixel(own.geometry().center()), kYellow, 10));
        EXPECT_TRUE(near(screen.pixel(1800, 1000), QColor::fromRgb(bare), 10));
        ASSERT_EQ(session->stop().kind(), Kind::cut);
        const auto frames = readFrames(*movie);
        ASSERT_FALSE(frames.empty());
        const QImage& recorded = frames.back().image;
        const std::vector<QPoint> inside { own.geometry().center() - QPoint(120, 0),
            own.geometry().center() + QPoint(120, 0), frame.topLeft() + QPoint(2, 2), frame.bottomRight() - QPoint(2, 2) };
        for (const QPoint p : inside) {
            const QColor expected = ground == Ground::wallpaper ? (p.x() < 500 ? kLeft : kRight)
                : ground == Ground::compositor                  ? QColor::fromRgb(bare)
                : picture                                       ? quartersAt(p)
                                                                : kLeft;
            EXPECT_TRUE(near(recorded.pixel(p), expected))
                << p.x() << "," << p.y() << " shows " << std::hex << recorded.pixel(p) << " for "
                << expected.rgb();
        }
        own.hide();
        if (compositor.state() != QProcess::NotRunning) {
            compositor.terminate();
            compositor.waitForFinished(10000);
        }
        windowManager.terminate();
        windowManager.waitForFinished(10000);
        scene.forgetWindowManager();
    }
}

TEST_F(CaptureSessionLife, PauseIsLeftOutOfTheMovieAndThePointer)
{
    const QString folder = freshFolder();
    xdotool({ "mousemove", "100", "100" });
    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 320, 240)), folder, {});
    ASSERT_TRUE(movie.has_value());
    session->resume(); // not paused: nothing
    spin(1000);
    session->pause();
    session->pause();
    EXPECT_TRUE(session->isPaused());
    xdotool({ "mousemove", "700", "700" });
    xdotool({ "click", "1" });
    spin(1000);
    session->resume();
    session->resume();
    EXPECT_NEAR(session->elapsed(), 1.0, 0.25);
    spin(1000);
    EXPECT_NEAR(session->elapsed(), 2.0, 0.3);
    const auto outcome = session->stop();
    ASSERT_EQ(outcome.kind(), Kind::cut);
    EXPECT_NEAR(outcome.kivo()->duration, 2.0, 0.3);

    const auto frames = readFrames(*movie);
    // 30 a second over the 2 s rolled, but for pictures the writer left out as late for
    // their fragment on a busy machine.
    const auto written = session->writerStatistics();
    ASSERT_TRUE(written.has_value());
    EXPECT_GE(int64_t(frames.size()), 50 - written->videoFramesLeftOutLate - written->videoFramesDroppedBusy);
    EXPECT_LE(frames.size(), 66u);
    EXPECT_LT(largestGap(frames), 0.2);

    const CursorTrack& track = outcome.kivo()->track;
    EXPECT_TRUE(track.clicks.empty());
    ASSERT_FALSE(track.samples.empty());
    // The paused second would stand as a gap of a second; a busy machine's late
    // samples leave gaps of a few frames.
    qint64 gap = 0;
    for (size_t i = 1; i < track.samples.size(); ++i)
        gap = std::max(gap, track.samples[i].t - track.samples[i - 1].t);
    EXPECT_LT(gap, 500);
    EXPECT_NEAR(double(track.samples.back().t), 2000.0, 300.0);
}

TEST_F(CaptureSessionLife, DiscardRemovesEveryFileOfThisRecordingAndNoOther)
{
    setCaptureDefaults(true, false, true);
    FakeDevices cameras({ device("cam", CaptureDevice::Kind::camera) }, { 160, 120, 30 });
    const QString folder = freshFolder();
    kivo::test::put(folder + "/Kivo 2020-01-01 at 10.00.00.mov", "an earlier kivo");
    kivo::test::put(folder + "/Kivo 2020-01-01 at 10.00.00.keys.json", "{\"events\":[]}");

    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), folder, {});
    ASSERT_TRUE(movie.has_value());
    spin(600);
    xdotool({ "key", "ctrl+s" });
    spin(500);
    // Two stops at once share one teardown and one outcome.
    std::optional<CaptureSession::Outcome> other;
    std::thread racing([&] { other = session->stop(); });
    const auto outcome = session->stop();
    racing.join();
    ASSERT_EQ(outcome.kind(), Kind::cut);
    EXPECT_EQ(other, outcome);
    const QString base = QFileInfo(*movie).completeBaseName();
    EXPECT_EQ(filesIn(folder).size(), 7u) << filesIn(folder).join(", ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + base + ".camera.mov"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/" + base + ".keys.json"));

    // A discard after a stop that delivered its outcome removes nothing.
    session->discard();
    EXPECT_EQ(filesIn(folder).size(), 7u);

    auto retake = CaptureSession::make();
    auto second = retake->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), folder, {});
    ASSERT_TRUE(second.has_value());
    spin(600);
    // The library gives a rolling movie its id as soon as it lists it.
    ASSERT_NE(KivoIdentity::ensure(*second).kind, KivoIdentity::Outcome::Kind::failed);
    xdotool({ "key", "ctrl+s" });
    spin(500);
    retake->discard();
    EXPECT_EQ(filesIn(folder).size(), 7u) << filesIn(folder).join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(*second));
    EXPECT_EQ(kivo::test::contents(folder + "/Kivo 2020-01-01 at 10.00.00.mov"), "an earlier kivo");
}

TEST_F(CaptureSessionLife, TheSidecarsAreOnDiskFromTheFirstSecondsAndKeptCurrent)
{
    setCaptureDefaults(true);
    const QString folder = freshFolder();
    xdotool({ "mousemove", "20", "20" });
    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 320, 240)), folder, {});
    ASSERT_TRUE(movie.has_value());
    const QString idFile = platform::files::sidecarPath(*movie, "id.json");
    const QString keysFile = KeystrokeTrack::fileBeside(*movie);
    // What a process killed now would leave: a pointer track and an id.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return QFileInfo::exists(idFile); }, kEventCeiling));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return CursorTrack::read(*movie).has_value(); }, kEventCeiling));
    const auto early = CursorTrack::read(*movie);
    const auto identity = KivoIdentity::read(QFileInfo(*movie).completeBaseName(), folder);
    ASSERT_EQ(identity.kind, KivoIdentity::Reading::Kind::identity);

    // Rewritten as it rolls: later pointer samples and keys arrive without a stop.
    xdotool({ "mousemove", "200", "150" });
    xdotool({ "key", "ctrl+s" });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return QFileInfo::exists(keysFile); }, kEventCeiling));
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] {
            const auto now = CursorTrack::read(*movie);
            return now && now->samples.size() > early->samples.size() && !now->samples.empty()
                && now->samples.back().x == 200;
        },
        kEventCeiling));
    EXPECT_FALSE(session->isPaused());

    const auto outcome = session->stop();
    ASSERT_EQ(outcome.kind(), Kind::cut);
    // The stop's own writing has the last word and the id stays the one given while rolling.
    const auto last = CursorTrack::read(*movie);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->samples.size(), outcome.kivo()->track.samples.size());
    EXPECT_EQ(last->videoStartOffsetMS, outcome.kivo()->track.videoStartOffsetMS);
    EXPECT_EQ(KivoIdentity::read(QFileInfo(*movie).completeBaseName(), folder), identity);
}

TEST_F(CaptureSessionLife, AFullDiskEndsTheRecordingEarlyAndKeepsTheMovie)
{
    const QString folder = freshFolder();
    auto session = CaptureSession::make();
    std::optional<KivoFailure> early;
    auto movie = session->start(
        CaptureSubject::area(QRectF(0, 0, 320, 240)), folder, [&](const KivoFailure& f) { early = f; });
    ASSERT_TRUE(movie.has_value());
    // The fragments up to 4 s are on disk once the cut at 4 s is made.
    spin(4400);
    {
        platform::files::FailWrites full(folder, ENOSPC);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return early.has_value(); }, 8000));
    }
    const auto outcome = session->stop();
    ASSERT_EQ(outcome.kind(), Kind::endedEarly);
    ASSERT_TRUE(outcome.failure().has_value());
    EXPECT_EQ(outcome.failure()->kind(), KivoFailure::Kind::diskFull);
    EXPECT_EQ(*outcome.failure(), *early);
    // The recording up to its last whole fragment, at 4 s, is what was saved.
    EXPECT_GT(early->atElapsed(), 3.9);
    EXPECT_NEAR(outcome.kivo()->duration, early->atElapsed(), 0.05);

    // What was written before the disk filled plays.
    const auto info = platform::media::probeMovie(*movie);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->naturalSize, QSize(320, 240));
    EXPECT_GE(readFrames(*movie).size(), 58u);
    EXPECT_TRUE(CursorTrack::read(*movie).has_value());
}

// The disk is too full for the first fragment: nothing of the recording is kept, and
// nothing written beside the movie while it rolled (its id, its pointer track) is left.
TEST_F(CaptureSessionLife, ADiskTooFullForOneFragmentLeavesNothingBehind)
{
    const QString folder = freshFolder();
    auto session = CaptureSession::make();
    std::optional<KivoFailure> early;
    auto movie = session->start(
        CaptureSubject::area(QRectF(0, 0, 320, 240)), folder, [&](const KivoFailure& f) { early = f; });
    ASSERT_TRUE(movie.has_value());
    {
        // Only the movie's own writes fail; the sidecars beside it are written as it rolls.
        platform::files::FailWrites full(*movie, ENOSPC);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return early.has_value(); }, kEventCeiling));
        ASSERT_TRUE(kivo::test::waitUntil(
            [&] { return QFileInfo::exists(platform::files::sidecarPath(*movie, "id.json")); }, 10000));
    }
    EXPECT_EQ(early->kind(), KivoFailure::Kind::diskFull);
    const auto outcome = session->stop();
    ASSERT_EQ(outcome.kind(), Kind::never);
    ASSERT_TRUE(outcome.failure().has_value());
    EXPECT_EQ(outcome.failure()->kind(), KivoFailure::Kind::diskFull);
    EXPECT_TRUE(filesIn(folder).isEmpty()) << filesIn(folder).join(", ").toStdString();
}

// The disk fills only as the movie is closed: the recording ends early for a full
// disk, and its length, and the failure's time, are what the file holds.
TEST_F(CaptureSessionLife, AMovieThatCannotBeClosedEndsEarlyAtWhatTheFileHolds)
{
    const QString folder = freshFolder();
    auto session = CaptureSession::make();
    std::optional<KivoFailure> early;
    auto movie = session->start(
        CaptureSubject::area(QRectF(0, 0, 320, 240)), folder, [&](const KivoFailure& f) { early = f; });
    ASSERT_TRUE(movie.has_value());
    spin(3500);
    CaptureSession::Outcome outcome = CaptureSession::Outcome::never(KivoFailure::subjectGone());
    {
        platform::files::FailWrites full(*movie, ENOSPC);
        outcome = session->stop();
    }
    ASSERT_EQ(outcome.kind(), Kind::endedEarly);
    ASSERT_TRUE(outcome.failure().has_value());
    EXPECT_EQ(outcome.failure()->kind(), KivoFailure::Kind::diskFull);
    const auto frames = readFrames(*movie);
    ASSERT_GE(frames.size(), 50u);
    EXPECT_NEAR(outcome.kivo()->duration, frames.back().seconds, 0.001);
    EXPECT_NEAR(outcome.failure()->atElapsed(), frames.back().seconds, 0.001);
    EXPECT_LT(frames.back().seconds, 2.0);
    EXPECT_TRUE(CursorTrack::read(*movie).has_value());
}

TEST_F(CaptureSessionLife, PresentingFillsTheBoxAndWritesNothing)
{
    const QString folder = freshFolder();
    auto box = std::make_shared<LiveFrameBox>();
    auto session = CaptureSession::make();
    auto device
        = session->startPresenting(CaptureSubject::device(::device("phone", CaptureDevice::Kind::pluggedIn)), box, {});
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error().reason(),
        "Presenting a plugged-in device is not in this release. Pick a display, a window or an area.");

    auto presenting = CaptureSession::make();
    ASSERT_TRUE(presenting->startPresenting(CaptureSubject::area(QRectF(10, 10, 200, 100)), box, {}).has_value());
    EXPECT_TRUE(presenting->isPresenting());
    ASSERT_TRUE(presenting->presentingResolution().has_value());
    EXPECT_EQ(presenting->presentingResolution()->subjectFrame, QRectF(10, 10, 200, 100));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return box->snapshot().hasEverReceived; }, 3000));
    EXPECT_EQ(box->snapshot().buffer->size(), QSize(200, 100));
    presenting->stopPresenting();
    presenting->stopPresenting();
    EXPECT_FALSE(presenting->isPresenting());
    const auto arrived = box->snapshot().arrivedAtUptime;
    spin(300);
    EXPECT_EQ(box->snapshot().arrivedAtUptime, arrived); // nothing after the stop
    EXPECT_EQ(presenting->stop().kind(), Kind::never);
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

TEST_F(CaptureSessionLife, APluggedInDeviceIsRecordedUntilUnplugged)
{
    FakeDevices fake({ device("phone", CaptureDevice::Kind::pluggedIn) });
    const QString folder = freshFolder();
    auto session = CaptureSession::make();
    std::optional<KivoFailure> early;
    auto movie = session->start(CaptureSubject::device(device("phone", CaptureDevice::Kind::pluggedIn)), folder,
        [&](const KivoFailure& f) { early = f; });
    ASSERT_TRUE(movie.has_value());
    spin(1000);
    session->mark(); // no pointer recorder: nothing
    ASSERT_NE(session->devicePreviewSession(), nullptr);
    EXPECT_EQ(session->devicePreviewSession()->snapshot().buffer->size(), QSize(640, 360));
    fake.provider->setDevices({ device("other", CaptureDevice::Kind::pluggedIn) });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return early.has_value(); }, 3000));
    EXPECT_EQ(early->reason(), "phone name was unplugged.");
    const auto outcome = session->stop();
    ASSERT_EQ(outcome.kind(), Kind::endedEarly);
    EXPECT_EQ(session->devicePreviewSession(), nullptr);
    const auto info = platform::media::probeMovie(*movie);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->naturalSize, QSize(640, 360));
    EXPECT_GE(readFrames(*movie).size(), 20u);
    const auto track = CursorTrack::read(*movie);
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(track->subjectKind, QStringLiteral("device"));
    EXPECT_EQ(track->displayWidth, 640);
}

TEST_F(CaptureSessionLife, AFailedDeviceStartLeavesOtherFilesAlone)
{
    FakeDevices fake({ device("phone", CaptureDevice::Kind::pluggedIn) });
    const QString folder = freshFolder();
    // Kivos of this very second and the next already lie there.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime& at : { now, now.addSecs(1) })
        kivo::test::put(folder + "/" + CaptureSession::kivoFilename(at), "an earlier kivo");
    {
        platform::files::FailWrites refused(folder, EIO);
        auto session = CaptureSession::make();
        auto movie
            = session->start(CaptureSubject::device(device("phone", CaptureDevice::Kind::pluggedIn)), folder, {});
        ASSERT_FALSE(movie.has_value());
        EXPECT_TRUE(std::holds_alternative<platform::files::FileError>(movie.error()));
        session->discard();
    }
    for (const QDateTime& at : { now, now.addSecs(1) })
        EXPECT_EQ(kivo::test::contents(folder + "/" + CaptureSession::kivoFilename(at)), "an earlier kivo");
    EXPECT_EQ(filesIn(folder).size(), 2u);

    // Gone before the start, or sending nothing: the start fails without a file.
    fake.provider->setDevices({});
    auto gone = CaptureSession::make()->start(
        CaptureSubject::device(device("phone", CaptureDevice::Kind::pluggedIn)), folder, {});
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(std::get<KivoFailure>(gone.error()), KivoFailure::deviceGone());
    EXPECT_EQ(filesIn(folder).size(), 2u);
}

TEST_F(CaptureSessionLife, TheComputersSoundBesideThePictureAndTroublesNotedOnce)
{
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("systemAudio"), true);
    d.set(QStringLiteral("micEnabled"), true);
    d.set(QStringLiteral("micDeviceUID"), QStringLiteral("no-such-source"));
    const QString folder = freshFolder();
    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), folder, {});
    ASSERT_TRUE(movie.has_value());
    spin(1200);
    ASSERT_EQ(session->stop().kind(), Kind::cut);
    const auto info = platform::media::probeMovie(*movie);
    ASSERT_TRUE(info.has_value());
    std::vector<int> channels;
    for (const auto& track : info->tracks)
        if (track.kind == platform::media::MovieInfo::Track::Kind::audio)
            channels.push_back(track.channels);
    EXPECT_EQ(channels, (std::vector<int> { 1, 2 })); // the microphone (the default input), then the sound
    EXPECT_TRUE(session->inputTroubles().empty());

    const std::vector<InputTrouble> twice = CaptureSession::noting({ InputService::mic, InputTrouble::Cause::blocked },
        CaptureSession::noting({ InputService::mic, InputTrouble::Cause::notAsked }, {}));
    EXPECT_EQ(twice, (std::vector<InputTrouble> { { InputService::mic, InputTrouble::Cause::notAsked } }));
    d.remove(QStringLiteral("micDeviceUID"));
}

TEST_F(CaptureSessionLife, AClosedWindowEndsItsRecordingAndDesktopIconsCanStayOut)
{
    XScene scene;
    const xcb_window_t target = scene.window(QRect(100, 100, 200, 150), kRed);
    const auto listed = platform::screen::ShareableContent::current();
    ASSERT_TRUE(listed.has_value() && listed->window(target));
    auto session = CaptureSession::make();
    std::optional<KivoFailure> early;
    auto movie = session->start(
        CaptureSubject::window(*listed->window(target)), freshFolder(), [&](const KivoFailure& f) { early = f; });
    ASSERT_TRUE(movie.has_value());
    spin(600);
    scene.destroy(target);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return early.has_value(); }, 3000));
    EXPECT_EQ(early->reason(), "The window was closed.");
    EXPECT_EQ(session->stop().kind(), Kind::endedEarly);

    // The desktop window of another program: in by default, out on request.
    const xcb_window_t desktop = scene.window(QRect(0, 0, 400, 300), kYellow);
    scene.markDesktop(desktop, 1);
    for (const bool hide : { false, true }) {
        platform::Defaults::standard().set(QStringLiteral("hideDesktopIcons"), hide);
        platform::log::Capture log;
        auto recording = CaptureSession::make();
        auto path = recording->start(CaptureSubject::area(QRectF(0, 0, 200, 100)), freshFolder(), {});
        ASSERT_TRUE(path.has_value());
        spin(300);
        // A window the same program opens while rolling is no desktop: it is recorded.
        const xcb_window_t opened = scene.window(QRect(150, 0, 50, 100), kRed);
        scene.markOwner(opened, 1);
        spin(500);
        ASSERT_EQ(recording->stop().kind(), Kind::cut);
        scene.destroy(opened);
        const auto frames = readFrames(*path);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(near(frames.back().image.pixel(100, 50), kYellow), !hide);
        EXPECT_TRUE(near(frames.back().image.pixel(175, 50), kRed));
        const QStringList said = log.lines().filter(QStringLiteral("desktop icons are left out"));
        ASSERT_EQ(said.size(), hide ? 1 : 0);
        if (hide)
            EXPECT_TRUE(said.front().endsWith(
                "the file manager's other windows stay in: 0 on screen now, and any it opens during the kivo."))
                << said.front().toStdString();
    }
    platform::Defaults::standard().remove(QStringLiteral("hideDesktopIcons"));
}

TEST_F(CaptureSessionLife, ADeviceWaitingForItsFirstFrameCanBeCancelled)
{
    // A device that sends nothing never answers the first-frame wait.
    SilentDevice silent;
    const QString folder = freshFolder();
    auto session = CaptureSession::make();
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session->cancelStart();
    });
    const auto started = std::chrono::steady_clock::now();
    auto movie = session->start(silent.subject(), folder, {});
    cancel.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ASSERT_FALSE(movie.has_value());
    EXPECT_EQ(std::get<KivoFailure>(movie.error()), KivoFailure::deviceSentNoPicture("black name"));
    session->discard();
    EXPECT_EQ(session->devicePreviewSession(), nullptr);
    EXPECT_TRUE(filesIn(folder).isEmpty());
}

TEST_F(CaptureSessionLife, TheCameraMovieIsLinedUpByItsFirstFrame)
{
    platform::Defaults::standard().set(QStringLiteral("cameraEnabled"), true);
    struct Case {
        const char* name;
        double firstFrameDelay; // how long the camera takes to send its first picture
        bool picture; // whether it comes before the stop
    } cases[] = {
        { "a camera slow to start", 0.8, true },
        { "a camera that sends nothing", 60, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevices fake({ device("webcam", CaptureDevice::Kind::camera) });
        fake.provider->setFirstFrameDelay(c.firstFrameDelay);
        const QString folder = freshFolder(QString::fromLatin1(c.name).replace(' ', '-'));
        auto session = CaptureSession::make();
        const double before = platform::tasks::uptimeSeconds();
        auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), folder, {});
        ASSERT_TRUE(movie.has_value());
        const double started = platform::tasks::uptimeSeconds();
        spin(1500);
        const auto outcome = session->stop();
        ASSERT_EQ(outcome.kind(), Kind::cut);
        const auto track = CursorTrack::read(*movie);
        ASSERT_TRUE(track.has_value());
        EXPECT_EQ(track->cameraOffsetMS, outcome.kivo()->track.cameraOffsetMS);
        if (!c.picture) {
            EXPECT_FALSE(track->cameraOffsetMS.has_value());
            continue;
        }
        // The camera movie starts at its first frame; the screen movie at its own,
        // which was captured while the session started, or a frame or two after.
        const auto cameraFirst = fake.provider->lastFirstFrameUptime();
        ASSERT_TRUE(cameraFirst.has_value());
        ASSERT_TRUE(track->cameraOffsetMS.has_value());
        const double offset = double(*track->cameraOffsetMS) / 1000;
        EXPECT_GE(offset, before - *cameraFirst - 0.001);
        EXPECT_LE(offset, started + 0.25 - *cameraFirst);
        EXPECT_LT(offset, -0.5); // the screen started long before the camera's picture
        // The camera movie itself begins with the camera's first frame.
        const auto cameraFrames = readFrames(platform::files::sidecarPath(*movie, QStringLiteral("camera.mov")));
        ASSERT_FALSE(cameraFrames.empty());
        EXPECT_EQ(cameraFrames.front().seconds, 0);
        EXPECT_TRUE(near(cameraFrames.front().image.pixel(10, 10), QColor(FakeVideoProvider::shade(0))));
    }
    platform::Defaults::standard().set(QStringLiteral("cameraEnabled"), false);
}

TEST_F(CaptureSessionLife, AStartLeftBehindAtTheQuitRemovesWhatItWroteAndSaysSo)
{
    // The program ends while this recording is still under way on another thread: what
    // it wrote goes at once, and so does what it writes after, however far it gets.
    setCaptureDefaults(true);
    const QString folder = freshFolder();
    kivo::test::put(folder + "/Kivo 2020-01-01 at 10.00.00.mov", "an earlier kivo");
    platform::log::Capture log;
    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), folder, {});
    ASSERT_TRUE(movie.has_value());
    const QString idFile = platform::files::sidecarPath(*movie, "id.json");
    ASSERT_TRUE(kivo::test::waitUntil([&] { return QFileInfo::exists(idFile); }, kEventCeiling));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return CursorTrack::read(*movie).has_value(); }, kEventCeiling));

    session->abandon();
    EXPECT_FALSE(QFileInfo::exists(*movie));
    EXPECT_FALSE(QFileInfo::exists(idFile));
    EXPECT_FALSE(QFileInfo::exists(CursorTrack::fileBeside(*movie)));
    const QString name = QFileInfo(*movie).fileName();
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.startsWith("Kivo: the recording left starting at the quit is removed: " + name);
    })) << lines.join("\n").toStdString();

    // The recording goes on beside the ending program and stops later: nothing of it stays.
    (void)session->stop();
    EXPECT_EQ(filesIn(folder), QStringList { "Kivo 2020-01-01 at 10.00.00.mov" })
        << filesIn(folder).join(", ").toStdString();
}
