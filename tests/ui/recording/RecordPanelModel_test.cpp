// kivo-test-needs: pulse
//
// The record panel's model against the sound server's sine source and a stand-in camera:
// the meter and the previews run only while the panel is open, Record hands the subject
// on, and a refusal leaves the previews running.

#include "capture/CameraCapture.h"
#include "capture/DeviceDiscovery.h"
#include "capture/MicCapture.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "recording/ScreenGrant.h"
#include "ui/recording/RecordPanelModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using platform::devices::CaptureDevice;

namespace
{

// Cameras and plugged-in devices where none can exist; a device named "busy" opens but
// will not stream, as a camera another program holds.
class Devices : public platform::devices::FakeVideoProvider
{
public:
    Devices()
        : FakeVideoProvider({ 160, 120, 30 })
    {
    }
    std::expected<std::unique_ptr<platform::devices::VideoSource>, QString> open(const CaptureDevice& device) override
    {
        if (device.uniqueID != QLatin1String("busy"))
            return FakeVideoProvider::open(device);
        struct Busy : platform::devices::VideoSource {
            platform::devices::VideoFormat format() const override { return { 160, 120, 30 }; }
            QString name() const override { return QStringLiteral("Busy Cam"); }
            std::expected<void, QString> start(Delivery) override
            {
                return std::unexpected(QStringLiteral("Device or resource busy"));
            }
            void stop() override { }
        };
        return std::make_unique<Busy>();
    }
};

CaptureDevice camera(const QString& id, const QString& name)
{
    return { id, name, CaptureDevice::Kind::camera, "/dev/fake-" + id, "fake", false };
}

CaptureDevice phone(const QString& name)
{
    return { "phone-1", name, CaptureDevice::Kind::pluggedIn, "/dev/fake-phone", "fake", false };
}

std::shared_ptr<Devices> devices()
{
    // One provider for the whole program: the app-wide device list binds to it at first use.
    static std::shared_ptr<Devices> provider = [] {
        auto made = std::make_shared<Devices>();
        platform::devices::VideoDevices::setCurrent(made);
        return made;
    }();
    return provider;
}

// A model with a world of the test's own and what it was asked to record.
struct Rig {
    std::vector<CaptureSubject> recorded;
    std::vector<platform::screen::ShareableWindow> windows;
    std::set<quint32> gone;
    bool granted = true;
    int closes = 0;
    std::optional<std::function<void(std::optional<QRectF>)>> pendingPick;
    platform::Defaults& defaults = platform::Defaults::standard();
    ScreenGrant grant { true, platform::Defaults::standard() };
    std::unique_ptr<RecordPanelModel> model;

    explicit Rig(std::vector<CaptureDevice> videoDevices = {})
    {
        devices()->setDevices(std::move(videoDevices));
        DeviceDiscovery::shared().refresh();
        for (const char* key : { "micEnabled", "cameraEnabled", "micDeviceUID", "cameraDeviceUID" })
            defaults.remove(QString::fromLatin1(key));
        MicCapture::setPreferredUID(QStringLiteral("sine"), defaults);
        RecordPanelModel::World world;
        world.screenPreflight = [this] { return granted; };
        world.shareableWindows
            = [this]() -> std::expected<std::vector<platform::screen::ShareableWindow>, QString> { return windows; };
        world.windowFrame = [this](quint32 id) -> std::optional<QRectF> {
            if (gone.contains(id))
                return std::nullopt;
            return QRectF(0, 0, 400, 300);
        };
        world.record = [this](const CaptureSubject& subject) { recorded.push_back(subject); };
        world.pickArea = [this](std::function<void(std::optional<QRectF>)> done) { pendingPick = std::move(done); };
        model = std::make_unique<RecordPanelModel>(world, defaults, grant);
        // As the window controller does: closing the panel.
        model->close = [this] {
            ++closes;
            closePanel();
        };
    }
    ~Rig() { model.reset(); }

    void openPanel()
    {
        model->refresh();
        model->setIsOpen(true);
        model->syncMeter();
        model->syncPhonePreview();
        model->syncSelfView();
    }
    void closePanel()
    {
        model->setIsOpen(false);
        model->syncMeter();
        model->syncPhonePreview();
        model->stopSelfView();
        model->setArea(std::nullopt);
    }
    bool meterLit()
    {
        return kivo::test::waitUntil([&] { return model->micLevel() > 0; }, 10000);
    }
    bool selfViewShows()
    {
        return kivo::test::waitUntil(
            [&] { return model->selfView() && model->selfView()->stream()->serial() > 0; }, 10000);
    }
};

void settle()
{
    kivo::test::waitUntil([] { return false; }, 50);
}

} // namespace

TEST(RecordPanelModel, TheMeterListensToTheMicrophoneOnlyWhileThePanelIsOpen)
{
    KIVO_REQUIRE_SOUND_SERVER();
    Rig rig;
    rig.model->refresh();
    EXPECT_TRUE(rig.model->state().micOn); // on unless stored
    EXPECT_FALSE(rig.model->state().camOn); // off unless stored
    EXPECT_TRUE(rig.model->micMenuNames().size() >= 1);
    rig.model->syncMeter();
    EXPECT_TRUE(rig.model->meterDeviceID().isEmpty()) << "no meter while the panel is closed";

    rig.openPanel();
    EXPECT_EQ(rig.model->meterDeviceID(), "sine");
    ASSERT_TRUE(rig.meterLit()) << "the sine lights the meter";

    rig.closePanel();
    EXPECT_TRUE(rig.model->meterDeviceID().isEmpty());
    EXPECT_EQ(rig.model->micLevel(), 0);
    settle();
    EXPECT_EQ(rig.model->micLevel(), 0) << "a level still on its way is dropped";
}

TEST(RecordPanelModel, TheMicrophoneSwitchAndMenuAreRememberedAndDriveTheMeter)
{
    KIVO_REQUIRE_SOUND_SERVER();
    Rig rig;
    rig.defaults.set(QStringLiteral("micEnabled"), false);
    rig.openPanel();
    EXPECT_FALSE(rig.model->state().micOn);
    EXPECT_TRUE(rig.model->meterDeviceID().isEmpty());

    rig.model->toggleMic();
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("micEnabled")), true);
    EXPECT_EQ(rig.model->meterDeviceID(), "sine");
    EXPECT_TRUE(rig.meterLit());

    // No name: off, the name kept.
    const auto name = rig.model->state().micName;
    rig.model->pickMic(std::optional<QString>());
    EXPECT_FALSE(rig.model->state().micOn);
    EXPECT_EQ(rig.model->state().micName, name);
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("micEnabled")), false);
    EXPECT_TRUE(rig.model->meterDeviceID().isEmpty());

    // A name the last refresh did not list forgets the remembered microphone.
    rig.model->pickMic(std::optional<QString>(QStringLiteral("Gone Mic")));
    EXPECT_TRUE(rig.model->state().micOn);
    EXPECT_EQ(rig.model->state().micName, "Gone Mic");
    EXPECT_FALSE(MicCapture::preferredUID(rig.defaults).has_value());
}

// The camera belongs to the recording once the panel has gone: nothing may start the
// self-view while the panel is closed.
TEST(RecordPanelModel, TheSelfViewRunsOnlyWhileThePanelIsOpen)
{
    Rig rig({ camera("cam-1", "Desk Cam") });
    rig.defaults.set(QStringLiteral("cameraEnabled"), true);

    rig.model->refresh(); // before the panel shows
    EXPECT_EQ(rig.model->selfView(), nullptr);

    rig.openPanel();
    ASSERT_TRUE(rig.selfViewShows());
    EXPECT_EQ(rig.model->selfView()->deviceID(), "cam-1");
    EXPECT_EQ(rig.model->state().camName, "Desk Cam");

    // A different source keeps the same camera running untouched.
    SelfViewSession* running = rig.model->selfView();
    rig.model->choose(RecordSource::area);
    EXPECT_EQ(rig.model->selfView(), running);
    // A plugged-in device needs no self-view.
    rig.model->choose(RecordSource::iphone);
    EXPECT_EQ(rig.model->selfView(), nullptr);
    rig.model->choose(RecordSource::screen);
    ASSERT_TRUE(rig.selfViewShows());

    rig.closePanel();
    EXPECT_EQ(rig.model->selfView(), nullptr);
    // Whatever runs after the close (a refresh, a source change, the camera switch, a
    // late task) leaves the camera alone.
    rig.model->refresh();
    rig.model->choose(RecordSource::area);
    rig.model->toggleCamera();
    rig.model->toggleCamera();
    rig.model->syncSelfView();
    settle();
    EXPECT_EQ(rig.model->selfView(), nullptr);
    EXPECT_TRUE(rig.model->state().camOn);
}

TEST(RecordPanelModel, ABusyCameraGivesNoPictureAndSaysWhy)
{
    Rig rig({ camera("busy", "Busy Cam") });
    rig.defaults.set(QStringLiteral("cameraEnabled"), true);
    kivo::test::StandardErrorCapture log;
    rig.openPanel();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return rig.model->selfViewProblem().has_value(); }, kEventCeiling));
    EXPECT_EQ(rig.model->selfViewProblem(), RecordPanelModel::kCameraBusy);
    EXPECT_EQ(rig.model->selfView(), nullptr);
    EXPECT_TRUE(log.said().contains("Kivo: the record panel's self view could not open Busy Cam."));
}

TEST(RecordPanelModel, NoCameraSaysSo)
{
    Rig rig;
    rig.defaults.set(QStringLiteral("cameraEnabled"), true);
    rig.openPanel();
    EXPECT_EQ(rig.model->selfViewProblem(), RecordPanelModel::kNoCamera);
    EXPECT_EQ(rig.model->state().camName, std::nullopt);
}

TEST(RecordPanelModel, RecordHandsEachSourceOnAndClosesThePanelFirst)
{
    KIVO_REQUIRE_SOUND_SERVER();
    Rig rig({ camera("cam-1", "Desk Cam"), phone("Pixel 8") });
    rig.windows = { { 42, false, QRectF(10, 10, 640, 480), "Inbox", "Mail", 77 } };
    rig.defaults.set(QStringLiteral("cameraEnabled"), true);

    // The whole screen.
    rig.openPanel();
    rig.model->setTip(QStringLiteral("a tip"));
    ASSERT_TRUE(rig.selfViewShows());
    rig.model->record();
    ASSERT_EQ(rig.recorded.size(), 1u);
    EXPECT_EQ(rig.recorded[0].kind(), CaptureSubject::Kind::display);
    EXPECT_EQ(rig.closes, 1);
    EXPECT_FALSE(rig.model->tip().has_value());
    EXPECT_EQ(rig.model->selfView(), nullptr);
    EXPECT_TRUE(rig.model->meterDeviceID().isEmpty());

    // A window picked from the list.
    rig.openPanel();
    rig.model->choose(RecordSource::window);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !rig.model->state().windows.empty(); }));
    rig.model->pickWindow(42);
    rig.model->record();
    ASSERT_EQ(rig.recorded.size(), 2u);
    ASSERT_NE(rig.recorded[1].window(), nullptr);
    EXPECT_EQ(rig.recorded[1].window()->windowID, 42u);

    // An area set by the frame: recorded as set, although closing clears it.
    rig.openPanel();
    rig.model->choose(RecordSource::area);
    rig.model->setArea(QRectF(100, 50, 800, 600));
    rig.model->record();
    ASSERT_EQ(rig.recorded.size(), 3u);
    ASSERT_NE(rig.recorded[2].area(), nullptr);
    EXPECT_EQ(*rig.recorded[2].area(), QRectF(100, 50, 800, 600));
    EXPECT_FALSE(rig.model->state().area.has_value());

    // No area yet: the panel closes and the pick decides; a cancelled pick records nothing.
    rig.openPanel();
    kivo::test::StandardErrorCapture log;
    rig.model->record();
    ASSERT_TRUE(rig.pendingPick.has_value());
    (*rig.pendingPick)(std::nullopt);
    EXPECT_EQ(rig.recorded.size(), 3u);
    EXPECT_TRUE(log.said().contains("Kivo: the area pick was cancelled; nothing was recorded."));
    rig.openPanel();
    rig.model->record();
    (*rig.pendingPick)(QRectF(1, 2, 300, 200));
    ASSERT_EQ(rig.recorded.size(), 4u);
    EXPECT_EQ(*rig.recorded[3].area(), QRectF(1, 2, 300, 200));

    // The plugged-in device.
    rig.openPanel();
    rig.model->choose(RecordSource::iphone);
    EXPECT_EQ(rig.model->state().iPhoneName, "Pixel 8");
    ASSERT_NE(rig.model->phonePreview(), nullptr);
    rig.model->record();
    ASSERT_EQ(rig.recorded.size(), 5u);
    ASSERT_NE(rig.recorded[4].device(), nullptr);
    EXPECT_EQ(rig.recorded[4].device()->name, "Pixel 8");
    EXPECT_EQ(rig.model->phonePreview(), nullptr);
}

// Record checks everything that can still refuse before it frees the camera and the
// microphone, so a refusal never leaves a dead self-view and a silent meter.
TEST(RecordPanelModel, ARefusedRecordLeavesThePreviewsRunning)
{
    KIVO_REQUIRE_SOUND_SERVER();
    Rig rig({ camera("cam-1", "Desk Cam"), phone("Pixel 8") });
    rig.windows = { { 42, false, QRectF(10, 10, 640, 480), "Inbox", "Mail", 77 } };
    rig.defaults.set(QStringLiteral("cameraEnabled"), true);
    rig.openPanel();
    ASSERT_TRUE(rig.selfViewShows());
    ASSERT_TRUE(rig.meterLit());

    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases {
        { "the picked window closed before Record",
            [&] {
                rig.model->choose(RecordSource::window);
                kivo::test::waitUntil([&] { return !rig.model->state().windows.empty(); });
                rig.model->pickWindow(42);
                rig.gone.insert(42);
            } },
        { "no window picked",
            [&] {
                rig.gone.clear();
                rig.model->choose(RecordSource::window);
            } },
        { "the screen cannot be recorded",
            [&] {
                rig.model->choose(RecordSource::screen);
                rig.granted = false;
            } },
    };
    int refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        SelfViewSession* before = rig.model->selfView();
        ASSERT_NE(before, nullptr);
        rig.model->record();
        EXPECT_EQ(rig.model->refusals(), ++refusals);
        EXPECT_TRUE(rig.recorded.empty());
        EXPECT_EQ(rig.closes, 0) << "the panel stays open";
        EXPECT_EQ(rig.model->selfView(), before) << "the self-view runs on untouched";
        EXPECT_EQ(rig.model->meterDeviceID(), "sine") << "the meter still listens";
    }
    EXPECT_FALSE(rig.model->state().pickedWindowID.has_value()) << "the gone window's pick is cleared";

    // The device unplugged between the refresh and Record.
    rig.granted = true;
    rig.model->choose(RecordSource::iphone);
    ASSERT_EQ(rig.model->state().iPhoneName, "Pixel 8");
    devices()->setDevices({ camera("cam-1", "Desk Cam") });
    rig.model->record();
    EXPECT_EQ(rig.model->refusals(), ++refusals);
    EXPECT_TRUE(rig.recorded.empty());
    EXPECT_EQ(rig.model->meterDeviceID(), "sine");
    EXPECT_FALSE(rig.model->state().iPhoneName.has_value());
}

TEST(RecordPanelModel, WindowsNeedTheScreenAndAGoneWindowLosesItsPick)
{
    Rig rig;
    rig.windows = { { 42, false, QRectF(10, 10, 640, 480), "Inbox", "Mail", 77 },
        { 43, false, QRectF(10, 10, 640, 480), "notes", "", 78 } };
    rig.openPanel();
    rig.model->choose(RecordSource::window);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return rig.model->state().windows.size() == 2; }));
    EXPECT_EQ(rig.model->state().windows[0].id, 43u) << "front first";
    rig.model->pickWindow(42);
    EXPECT_EQ(rig.model->state().hint().text, "Recording the Mail window. Click another window to switch.");

    rig.windows.erase(rig.windows.begin());
    rig.model->refreshWindows();
    EXPECT_FALSE(rig.model->state().pickedWindowID.has_value());

    rig.model->pickWindow(43);
    rig.granted = false;
    rig.model->refresh();
    rig.model->choose(RecordSource::window);
    settle();
    EXPECT_TRUE(rig.model->state().windows.empty());
    EXPECT_FALSE(rig.model->state().pickedWindowID.has_value());
}

TEST(RecordPanelModel, AScreenKivoCannotSeeOffersNoButtonThatOpensNothing)
{
    Rig rig;
    rig.granted = false;
    rig.openPanel();
    rig.model->choose(RecordSource::screen);
    EXPECT_EQ(rig.model->state().hint().text,
        QStringLiteral("Kivo can’t see your screen yet. Turn on the X server's MIT-SHM and Composite extensions."));
    EXPECT_EQ(rig.model->property("hintFixTitle").toString(), QString())
        << "Linux has no screen-recording pane to open";
}
