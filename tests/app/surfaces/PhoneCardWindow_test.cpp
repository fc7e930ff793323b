// kivo-test-needs: display dbus
//
// The device card's window follows the recording: it stands while a plugged-in device
// (a stand-in capture device) is recorded, showing its live picture, and goes at every
// end (a stop, the device unplugged); other recordings and the count-in never show it.

#include "SurfaceTestRig.h"

#include "app/surfaces/PhoneCardController.h"
#include "capture/CaptureSession.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "recording/RecordingController.h"
#include "ui/windows/DesktopWatch.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

using namespace Surfaces;
using Kind = RecordingController::Phase::Kind;
using platform::devices::CaptureDevice;

namespace
{

const CaptureDevice kPhone { "usb-capture-1", "Pixel 7", CaptureDevice::Kind::pluggedIn, "/dev/fake-capture", "fake",
    false };

void quietCaptureDefaults()
{
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("captureFrameRate"), 30);
    d.set(QStringLiteral("micEnabled"), false);
    d.set(QStringLiteral("systemAudio"), false);
    d.set(QStringLiteral("cameraEnabled"), false);
    d.set(QStringLiteral("keycaps"), false);
    d.set(QStringLiteral("countdown"), false);
}

} // namespace

TEST(PhoneCardWindow, WhereThePanelGoes)
{
    struct Row {
        const char* name;
        std::optional<QRect> screen;
        QPoint origin;
    };
    const std::vector<Row> rows {
        { "a 1512 x 982 screen", QRect(0, 0, 1512, 982), { 540, 982 - 110 - 353 } },
        { "no screen: as 1440 x 900 at the origin", std::nullopt, { 504, 900 - 110 - 353 } },
        { "a half point rounds away from zero", QRect(1920, 0, 1281, 1024), { 2344, 1024 - 110 - 353 } },
        { "a screen left of the primary", QRect(-1280, 0, 1280, 1024), { -857, 1024 - 110 - 353 } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(PhoneCardController::placedOrigin(row.screen), row.origin) << row.name;
}

TEST(PhoneCardWindow, OnlyADeviceThatRollsShowsTheCard)
{
    KIVO_REQUIRE_DISPLAY();
    ASSERT_FALSE(DesktopWatch::shared().compositing());
    PhoneCardController& cards = PhoneCardController::shared();
    const platform::screen::ShareableWindow window { 7, false, QRectF(0, 0, 400, 300), "t", "a", 1 };
    struct Row {
        const char* name;
        CaptureSubject subject;
        Kind phase;
        bool shown;
    };
    const std::vector<Row> rows {
        { "device rolling", CaptureSubject::device(kPhone), Kind::rolling, true },
        { "device starting", CaptureSubject::device(kPhone), Kind::starting, false },
        { "device rolling again", CaptureSubject::device(kPhone), Kind::rolling, true },
        { "device staging", CaptureSubject::device(kPhone), Kind::staging, false },
        { "device failed", CaptureSubject::device(kPhone), Kind::failed, false },
        { "device idle", CaptureSubject::device(kPhone), Kind::idle, false },
        { "display rolling", CaptureSubject::display(), Kind::rolling, false },
        { "window rolling", CaptureSubject::window(window), Kind::rolling, false },
        { "area rolling", CaptureSubject::area(QRectF(0, 0, 300, 200)), Kind::rolling, false },
    };
    for (const Row& row : rows) {
        cards.deliver(row.subject, row.phase);
        EXPECT_EQ(cards.isShown(), row.shown) << row.name;
        // No recording runs here: a shown card waits for the device's picture and looks again.
        EXPECT_EQ(cards.isWaitingForPreview(), row.shown) << row.name;
        if (row.shown) {
            EXPECT_EQ(cards.card().name(), QStringLiteral("Pixel 7")) << row.name;
            EXPECT_EQ(cards.card().status(), QStringLiteral("Recording \u00B7 waiting for its screen")) << row.name;
            EXPECT_TRUE(cards.card().recording()) << row.name;
            EXPECT_TRUE(cards.panel()->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) << row.name;
            EXPECT_EQ(cards.panel()->size(), PhoneCardController::kSize) << row.name;
            // No compositor runs here: the card is cut to its rounded outline.
            const QRegion shape = cards.panel()->mask();
            EXPECT_FALSE(shape.contains(QPoint(1, 1))) << row.name;
            EXPECT_TRUE(shape.contains(QPoint(216, 176))) << row.name;
            EXPECT_TRUE(shape.contains(QPoint(20, 1))) << row.name;
            EXPECT_EQ(cards.panel()->position(),
                PhoneCardController::placedOrigin(QGuiApplication::primaryScreen()->geometry()))
                << row.name;
        }
    }

    // A look that finds no device recording rolling ends the looks; the card stays as it is
    // until the next phase.
    cards.deliver(CaptureSubject::device(kPhone), Kind::rolling);
    ASSERT_TRUE(cards.isWaitingForPreview());
    EXPECT_TRUE(waitUntil([&] { return !cards.isWaitingForPreview(); }, 60000));
    EXPECT_TRUE(cards.isShown());
    cards.deliver(CaptureSubject::device(kPhone), Kind::idle);
    EXPECT_FALSE(cards.isShown());
}

TEST(PhoneCardWindow, TheCardStandsWhileTheDeviceIsRecordedAndGoesAtEveryEnd)
{
    KIVO_REQUIRE_DISPLAY();
    auto provider
        = std::make_shared<platform::devices::FakeVideoProvider>(platform::devices::VideoFormat { 320, 640, 30 });
    provider->setDevices({ kPhone });
    platform::devices::VideoDevices::setCurrent(provider);
    quietCaptureDefaults();

    PhoneCardController& cards = PhoneCardController::shared();
    cards.startFollowingState();
    RecordingController& recorder = RecordingController::shared();
    int finished = 0;
    recorder.setOnKivoFinished([&](const RawKivo&, const std::optional<KivoFailure>& failure, const CaptureSubject&) {
        ++finished;
        QTimer::singleShot(100, &recorder, [&recorder, failure] { recorder.settleAfterKivo(failure); });
    });
    auto rollThenEnd = [&](const CaptureSubject& subject, const std::function<void()>& end) {
        recorder.record(subject);
        ASSERT_TRUE(waitUntil([&] { return recorder.phase().kind() == Kind::rolling; }, 60000));
        end();
        // An early end settles on its failure, which the person dismisses.
        ASSERT_TRUE(waitUntil(
            [&] { return recorder.phase().kind() == Kind::idle || recorder.phase().kind() == Kind::failed; }, 60000));
        if (recorder.phase().kind() == Kind::failed)
            recorder.dismissFailure();
        ASSERT_EQ(recorder.phase().kind(), Kind::idle);
        EXPECT_FALSE(cards.isShown());
    };

    // A device recording: the card is live at once, with no look pending.
    rollThenEnd(CaptureSubject::device(kPhone), [&] {
        ASSERT_TRUE(cards.isShown());
        EXPECT_TRUE(cards.card().holdsSession());
        EXPECT_FALSE(cards.isWaitingForPreview());
        EXPECT_EQ(cards.card().status(), QStringLiteral("Recording \u00B7 use the device itself"));
        EXPECT_TRUE(waitUntil([&] { return !cards.card().screen()->latest().isNull(); }, 60000))
            << "the device's picture reaches the card";
        EXPECT_EQ(cards.card().screen()->latest().size(), QSize(320, 640));
        EXPECT_TRUE(waitUntil([&] { return cards.panel()->isExposed(); }, 60000));
        recorder.finishRolling(std::nullopt);
        // The card goes the moment the recording stops rolling, and lets go of the picture.
        EXPECT_TRUE(waitUntil([&] { return recorder.phase().kind() != Kind::rolling; }, 60000));
        EXPECT_FALSE(cards.isShown());
        EXPECT_FALSE(cards.card().holdsSession());
    });

    // The device unplugged ends the recording early: the card goes with it.
    rollThenEnd(CaptureSubject::device(kPhone), [&] {
        ASSERT_TRUE(cards.isShown());
        EXPECT_TRUE(waitUntil([&] { return !cards.card().screen()->latest().isNull(); }, 60000));
        provider->setDevices({});
        EXPECT_TRUE(waitUntil([&] { return recorder.phase().kind() != Kind::rolling; }, 60000));
        EXPECT_FALSE(cards.isShown());
        EXPECT_FALSE(cards.card().holdsSession());
    });
    provider->setDevices({ kPhone });

    // A recording of the display never shows it.
    rollThenEnd(CaptureSubject::display(), [&] {
        EXPECT_FALSE(cards.isShown());
        recorder.finishRolling(std::nullopt);
    });
    EXPECT_FALSE(cards.isShown());
    EXPECT_GE(finished, 2) << "the stopped recordings were kept";

    recorder.setOnKivoFinished({});
    platform::devices::VideoDevices::setCurrent(nullptr);
}
