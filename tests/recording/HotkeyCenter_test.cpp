// kivo-test-needs: display
//
// The recording hot keys on a real X server: which keys are registered when, what a
// key that another client holds does to its flag and the log, and what a press asks of
// the recording controller.

#include "recording/HotkeyCenter.h"

#include "../capture/XScene.h"

#include "platform/defaults/Defaults.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/log/Log.h"
#include "recording/RecordingController.h"
#include "support/TestSupport.h"

#include <xkbcommon/xkbcommon-keysyms.h>

using kivo::test::kEventCeiling;
using platform::input::GlobalHotKeys;
using platform::input::hotKeyShift;
using platform::input::hotKeySuper;

namespace
{

// Presses each space-separated chord in turn.
void press(const QString& keys)
{
    ASSERT_EQ(capture_test::xdotool(QStringList { QStringLiteral("key") } + keys.split(' ')), 0);
}

// Counts what mark and pause were asked, without a capture behind them.
class CountingController : public RecordingController
{
public:
    int marks = 0;
    int pauses = 0;
    void mark() override { ++marks; }
    void togglePause() override { ++pauses; }
};

struct KeySpec {
    quint32 keysym;
    quint16 modifiers;
};
const KeySpec recordKey { XKB_KEY_2, hotKeySuper | hotKeyShift };
const KeySpec markKey { XKB_KEY_m, hotKeySuper };
const KeySpec pauseKey { XKB_KEY_p, hotKeySuper | hotKeyShift };

// Whether another X client could take the key now.
bool freeForOthers(const KeySpec& key)
{
    GlobalHotKeys other;
    return other.registerHotKey(key.keysym, key.modifiers, 9).has_value();
}

} // namespace

TEST(HotkeyCenter, MarkAndPauseKeysWorkOnlyWhileEnabled)
{
    KIVO_REQUIRE_DISPLAY();
    CountingController controller;
    HotkeyCenter center(controller);
    platform::log::Capture log;

    press("super+m super+shift+p");
    capture_test::spin(300);
    EXPECT_EQ(controller.marks, 0);
    EXPECT_EQ(controller.pauses, 0);

    center.enableMarkHotkey(true);
    center.enableMarkHotkey(true); // registers nothing twice
    EXPECT_TRUE(center.markHotkeyAvailable());
    EXPECT_TRUE(center.pauseHotkeyAvailable());
    EXPECT_FALSE(freeForOthers(markKey));
    EXPECT_FALSE(freeForOthers(pauseKey));
    press("super+m super+m super+shift+p");
    EXPECT_TRUE(kivo::test::waitUntil([&] { return controller.marks == 2 && controller.pauses == 1; }));

    center.enableMarkHotkey(false);
    EXPECT_TRUE(freeForOthers(markKey));
    EXPECT_TRUE(freeForOthers(pauseKey));
    press("super+m super+shift+p");
    capture_test::spin(300);
    EXPECT_EQ(controller.marks, 2);
    EXPECT_EQ(controller.pauses, 1);
    EXPECT_TRUE(center.markHotkeyAvailable());
    EXPECT_TRUE(center.pauseHotkeyAvailable());
    center.enableMarkHotkey(false); // nothing registered: nothing to do
    EXPECT_EQ(log.lines(), QStringList {});
}

TEST(HotkeyCenter, AKeyHeldElsewhereDropsItsFlagAndIsTriedAgainNextTime)
{
    KIVO_REQUIRE_DISPLAY();
    const struct {
        const char* name;
        KeySpec key;
        bool (HotkeyCenter::*flag)() const;
        bool (HotkeyCenter::*otherFlag)() const;
        QString line;
    } cases[] = {
        { "mark", markKey, &HotkeyCenter::markHotkeyAvailable, &HotkeyCenter::pauseHotkeyAvailable,
            "Kivo: Super+M could not be registered (X error 10); the Mark button drops the key from its label." },
        { "pause", pauseKey, &HotkeyCenter::pauseHotkeyAvailable, &HotkeyCenter::markHotkeyAvailable,
            "Kivo: Super+Shift+P could not be registered (X error 10); the Pause button drops the key from its "
            "label." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingController controller;
        HotkeyCenter center(controller);
        int flagChanges = 0;
        QObject::connect(&center, &HotkeyCenter::markHotkeyAvailableChanged, [&] { ++flagChanges; });
        QObject::connect(&center, &HotkeyCenter::pauseHotkeyAvailableChanged, [&] { ++flagChanges; });
        platform::log::Capture log;
        auto holder = std::make_unique<GlobalHotKeys>();
        ASSERT_TRUE(holder->registerHotKey(c.key.keysym, c.key.modifiers, 9));

        center.enableMarkHotkey(true);
        EXPECT_FALSE((center.*c.flag)());
        EXPECT_TRUE((center.*c.otherFlag)());
        EXPECT_EQ(flagChanges, 1);
        EXPECT_EQ(log.lines(), QStringList { c.line });

        // The flag keeps the last outcome after the recording ends.
        center.enableMarkHotkey(false);
        EXPECT_FALSE((center.*c.flag)());

        // The next recording tries again; with the key free it comes back.
        holder.reset();
        log.clear();
        center.enableMarkHotkey(true);
        EXPECT_TRUE((center.*c.flag)());
        EXPECT_EQ(flagChanges, 2);
        EXPECT_EQ(log.lines(), QStringList {});
        EXPECT_FALSE(freeForOthers(c.key));
    }
}

TEST(HotkeyCenter, RecordKeyHeldElsewhereIsUnavailableWithoutALine)
{
    KIVO_REQUIRE_DISPLAY();
    CountingController controller;
    GlobalHotKeys holder;
    ASSERT_TRUE(holder.registerHotKey(recordKey.keysym, recordKey.modifiers, 9));
    HotkeyCenter center(controller);
    platform::log::Capture log;
    center.start();
    EXPECT_FALSE(center.recordHotkeyAvailable());
    EXPECT_EQ(log.lines(), QStringList {});
}

TEST(HotkeyCenter, KeysDriveARecordingByPhase)
{
    KIVO_REQUIRE_DISPLAY();
    using Kind = RecordingController::Phase::Kind;
    capture_test::setCaptureDefaults();
    platform::Defaults& defaults = platform::Defaults::standard();

    RecordingController controller;
    HotkeyCenter center(controller);
    RecordingController::Services services;
    services.enableMarkHotkey = [&center](bool on) { center.enableMarkHotkey(on); };
    RecordingController::setServices(services);
    struct Finished {
        QString movieURL;
        std::optional<KivoFailure> failure;
    };
    std::vector<Finished> finished;
    // The hand-off is left unsettled, so the controller stays in staging.
    controller.setOnKivoFinished(
        [&](const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject&) {
            finished.push_back({ kivo.movieURL, failure });
        });
    const auto reaches
        = [&](Kind kind) { return kivo::test::waitUntil([&] { return controller.phase().kind() == kind; }, 8000); };
    center.start();
    EXPECT_TRUE(center.recordHotkeyAvailable());

    // During the countdown the record key cancels the start.
    press("super+shift+2");
    ASSERT_TRUE(reaches(Kind::starting));
    press("super+shift+2");
    ASSERT_TRUE(reaches(Kind::idle));
    EXPECT_FALSE(controller.countdown());

    // A recording that cannot start fails; from there the key starts a new one.
    defaults.set(QStringLiteral("countdown"), false);
    platform::screen::ShareableWindow gone;
    gone.windowID = 0x7fffff01;
    gone.frame = QRectF(0, 0, 100, 100);
    controller.setCurrentSubject(CaptureSubject::window(gone));
    press("super+shift+2");
    ASSERT_TRUE(reaches(Kind::failed));
    EXPECT_TRUE(freeForOthers(markKey));
    controller.setCurrentSubject(CaptureSubject::area(QRectF(0, 0, 160, 120)));
    press("super+shift+2");
    ASSERT_TRUE(reaches(Kind::rolling));

    // While it rolls, the mark and pause keys act on it; a mark while paused is not dropped.
    EXPECT_FALSE(freeForOthers(markKey));
    press("super+m");
    EXPECT_TRUE(kivo::test::waitUntil([&] { return controller.markCount() == 1; }));
    press("super+shift+p");
    EXPECT_TRUE(kivo::test::waitUntil([&] { return controller.isPaused(); }));
    press("super+m");
    press("super+shift+p");
    EXPECT_TRUE(kivo::test::waitUntil([&] { return !controller.isPaused(); }));
    EXPECT_EQ(controller.markCount(), 1);

    // The record key stops it with no failure, and lets the mark and pause keys go.
    press("super+shift+2");
    ASSERT_TRUE(kivo::test::waitUntil([&] { return finished.size() == 1; }, kEventCeiling));
    EXPECT_FALSE(finished[0].failure);
    EXPECT_EQ(controller.phase().kind(), Kind::staging);
    EXPECT_TRUE(freeForOthers(markKey));
    EXPECT_TRUE(freeForOthers(pauseKey));

    // While staging the record key does nothing.
    press("super+shift+2");
    capture_test::spin(500);
    EXPECT_EQ(controller.phase().kind(), Kind::staging);
    controller.settleAfterKivo(std::nullopt);
    EXPECT_EQ(controller.phase().kind(), Kind::idle);
    EXPECT_EQ(finished.size(), 1u);

    RecordingController::setServices({});
    defaults.remove(QStringLiteral("countdown"));
}
