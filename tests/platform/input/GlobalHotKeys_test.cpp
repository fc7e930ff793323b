// kivo-test-needs: display
//
// System-wide hot keys on a real X server: presses made by xdotool, with and without
// Caps Lock and Num Lock, and grabs held by another X client.

#include "platform/input/GlobalHotKeys.h"
#include "platform/tasks/Uptime.h"
#include "support/TestSupport.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using platform::input::GlobalHotKeys;
using platform::input::HotKeyRef;
using platform::input::hotKeyShift;
using platform::input::hotKeySuper;

namespace
{

// Presses each space-separated chord in turn.
void press(const QString& keys)
{
    ASSERT_EQ(
        kivo::test::runProgram(QStringLiteral("xdotool"), QStringList { QStringLiteral("key") } + keys.split(' ')), 0)
        << keys.toStdString();
}

// Hot keys with the ids of every press they reported.
struct Keys {
    GlobalHotKeys keys;
    std::vector<quint32> fired;
    Keys()
    {
        keys.installHandler([this](quint32 id) { fired.push_back(id); });
    }
    // Waits for presses already made to arrive and hands over what did.
    std::vector<quint32> take(size_t expected)
    {
        kivo::test::waitUntil([&] { return fired.size() >= expected; }, 3000);
        // Anything beyond the expected presses would come in right behind them.
        kivo::test::waitUntil([] { return false; }, expected == 0 ? 300 : 100);
        return std::exchange(fired, {});
    }
};

// A plain X client of the test's own, for grabs and the lock state.
struct OtherClient {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ~OtherClient() { xcb_disconnect(c); }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping
            = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        xcb_keycode_t found = 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int i = 0; i < count && !found; ++i)
            if (syms[i * mapping->keysyms_per_keycode] == keysym)
                found = xcb_keycode_t(setup->min_keycode + i);
        free(mapping);
        return found;
    }
    // The X error code of grabbing, or 0.
    int grab(xcb_keycode_t keycode, uint16_t modifiers)
    {
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const int code = error ? error->error_code : 0;
        free(error);
        return code;
    }
    // Returns once the server has let go of every grab of this client.
    void ungrabAll()
    {
        xcb_ungrab_key(c, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    uint16_t modifierState() const
    {
        xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        const uint16_t mask = pointer ? pointer->mask : 0;
        free(pointer);
        return mask;
    }
};

constexpr uint16_t numLockMod = XCB_MOD_MASK_2; // where Xvfb's default map puts Num Lock

} // namespace

TEST(GlobalHotKeys, PressesReachTheirIdsWhateverTheLocks)
{
    KIVO_REQUIRE_DISPLAY();
    Keys hot;
    ASSERT_TRUE(hot.keys.registerHotKey(XKB_KEY_2, hotKeySuper | hotKeyShift, 1));
    ASSERT_TRUE(hot.keys.registerHotKey(XKB_KEY_m, hotKeySuper, 2));
    ASSERT_TRUE(hot.keys.registerHotKey(XKB_KEY_p, hotKeySuper | hotKeyShift, 3));
    OtherClient probe;

    const struct {
        QStringList toggles;
        uint16_t mask;
    } locks[] = {
        { {}, 0 },
        { { "Caps_Lock" }, XCB_MOD_MASK_LOCK },
        { { "Num_Lock" }, numLockMod },
        { { "Caps_Lock", "Num_Lock" }, XCB_MOD_MASK_LOCK | numLockMod },
    };
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.toggles.join('+').toStdString());
        for (const QString& key : lock.toggles)
            press(key);
        ASSERT_EQ(probe.modifierState() & (XCB_MOD_MASK_LOCK | numLockMod), lock.mask);

        press("super+shift+2");
        EXPECT_EQ(hot.take(1), std::vector<quint32> { 1 });
        press("super+m");
        EXPECT_EQ(hot.take(1), std::vector<quint32> { 2 });
        press("super+shift+p");
        EXPECT_EQ(hot.take(1), std::vector<quint32> { 3 });
        // Near misses: other modifiers, or the key alone.
        for (const char* other : { "m", "super+p", "super+shift+m", "ctrl+super+m", "super+2" })
            press(other);
        EXPECT_EQ(hot.take(0), std::vector<quint32> {});

        for (const QString& key : lock.toggles)
            press(key);
    }
}

TEST(GlobalHotKeys, AnotherClientsGrabRefusesTheKeyAndLeavesNothingHeld)
{
    KIVO_REQUIRE_DISPLAY();
    Keys first;
    ASSERT_TRUE(first.keys.registerHotKey(XKB_KEY_m, hotKeySuper, 2));

    Keys second;
    auto refused = second.keys.registerHotKey(XKB_KEY_m, hotKeySuper, 7);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), GlobalHotKeys::badAccess);
    // One process registering the same key twice is refused the same way.
    auto twice = first.keys.registerHotKey(XKB_KEY_m, hotKeySuper, 8);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), GlobalHotKeys::badAccess);

    press("super+m");
    EXPECT_EQ(first.take(1), std::vector<quint32> { 2 });
    EXPECT_EQ(second.take(0), std::vector<quint32> {});

    // Another client holding only the Num Lock form: the registration fails and the
    // forms already grabbed are let go, so a third client can take the key afterwards.
    OtherClient holder;
    const xcb_keycode_t p = holder.keycodeOf(XKB_KEY_p);
    ASSERT_NE(p, 0);
    ASSERT_EQ(holder.grab(p, XCB_MOD_MASK_4 | numLockMod), 0);
    auto partly = second.keys.registerHotKey(XKB_KEY_p, hotKeySuper, 3);
    ASSERT_FALSE(partly);
    EXPECT_EQ(partly.error(), GlobalHotKeys::badAccess);
    OtherClient third;
    EXPECT_EQ(third.grab(p, XCB_MOD_MASK_4), 0);
    EXPECT_EQ(third.grab(p, XCB_MOD_MASK_4 | XCB_MOD_MASK_LOCK), 0);
}

TEST(GlobalHotKeys, UnregisteringLetsTheKeyGo)
{
    KIVO_REQUIRE_DISPLAY();
    Keys first;
    auto ref = first.keys.registerHotKey(XKB_KEY_m, hotKeySuper, 2);
    ASSERT_TRUE(ref);
    first.keys.unregisterHotKey(*ref);
    first.keys.unregisterHotKey(*ref); // twice, or an unknown one: nothing happens
    first.keys.unregisterHotKey(HotKeyRef {});

    press("super+m");
    EXPECT_EQ(first.take(0), std::vector<quint32> {});
    OtherClient other;
    const xcb_keycode_t m = other.keycodeOf(XKB_KEY_m);
    for (const uint16_t lock :
        { uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), numLockMod, uint16_t(XCB_MOD_MASK_LOCK | numLockMod) })
        EXPECT_EQ(other.grab(m, XCB_MOD_MASK_4 | lock), 0) << lock;

    // The same object can take it again once the other client is gone.
    other.ungrabAll();
    ASSERT_TRUE(first.keys.registerHotKey(XKB_KEY_m, hotKeySuper, 5));
    press("super+m");
    EXPECT_EQ(first.take(1), std::vector<quint32> { 5 });
}

TEST(GlobalHotKeys, APressIsReadWhileTheMainThreadIsBusy)
{
    KIVO_REQUIRE_DISPLAY();
    Keys hot;
    std::mutex lock;
    std::vector<std::pair<quint32, double>> watched;
    std::thread::id watchedOn;
    hot.keys.installWatcher([&](quint32 id, double pressedAt) {
        std::lock_guard guard(lock);
        watched.emplace_back(id, pressedAt);
        watchedOn = std::this_thread::get_id();
    });
    ASSERT_TRUE(hot.keys.registerHotKey(XKB_KEY_2, hotKeySuper | hotKeyShift, 7));

    // The main thread runs no event loop from the press until the watcher has it: the
    // press is read and stamped all the same, and the handler follows once it is free.
    const double before = platform::tasks::uptimeSeconds();
    press("super+shift+2");
    const double pressed = platform::tasks::uptimeSeconds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (!watched.empty() || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(watched.size(), 1u);
        EXPECT_EQ(watched[0].first, 7u);
        EXPECT_GE(watched[0].second, before);
        EXPECT_LE(watched[0].second, platform::tasks::uptimeSeconds());
        EXPECT_NE(watchedOn, std::this_thread::get_id());
        std::printf("[ figures ] the press was read %s s after xdotool returned\n",
            qPrintable(QString::number(watched[0].second - pressed, 'f', 3)));
    }
    EXPECT_TRUE(hot.fired.empty());
    EXPECT_EQ(hot.take(1), std::vector<quint32> { 7 });
}

TEST(GlobalHotKeys, KeysGoWithTheObject)
{
    KIVO_REQUIRE_DISPLAY();
    {
        Keys gone;
        ASSERT_TRUE(gone.keys.registerHotKey(XKB_KEY_2, hotKeySuper | hotKeyShift, 1));
    }
    Keys next;
    EXPECT_TRUE(next.keys.registerHotKey(XKB_KEY_2, hotKeySuper | hotKeyShift, 1));
}

TEST(GlobalHotKeys, AHeldKeyFiresOnce)
{
    KIVO_REQUIRE_DISPLAY();
    Keys hot;
    ASSERT_TRUE(hot.keys.registerHotKey(XKB_KEY_m, hotKeySuper, 2));
    // Held well past the keyboard's auto-repeat delay.
    ASSERT_EQ(
        kivo::test::runProgram(QStringLiteral("xdotool"), { "keydown", "super+m", "sleep", "1.2", "keyup", "super+m" }),
        0);
    EXPECT_EQ(hot.take(1), std::vector<quint32> { 2 });
    // Two quick presses stay two.
    press("super+m super+m");
    EXPECT_EQ(hot.take(2), (std::vector<quint32> { 2, 2 }));
}

TEST(GlobalHotKeys, NumLockIsFoundWhereverTheMapPutsIt)
{
    KIVO_REQUIRE_DISPLAY();
    const auto xmodmap = [](const QStringList& expressions) {
        QStringList args;
        for (const QString& e : expressions)
            args << "-e" << e;
        return kivo::test::runProgram(QStringLiteral("xmodmap"), args);
    };
    ASSERT_EQ(xmodmap({ "remove mod2 = Num_Lock", "add mod3 = Num_Lock" }), 0);
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore { [&] { xmodmap({ "remove mod3 = Num_Lock", "add mod2 = Num_Lock" }); } };

    Keys hot;
    ASSERT_TRUE(hot.keys.registerHotKey(XKB_KEY_m, hotKeySuper, 2));
    OtherClient probe;
    press("Num_Lock");
    EXPECT_EQ(probe.modifierState() & (XCB_MOD_MASK_2 | XCB_MOD_MASK_3), XCB_MOD_MASK_3);
    press("super+m");
    EXPECT_EQ(hot.take(1), std::vector<quint32> { 2 });
    press("Num_Lock");
}
