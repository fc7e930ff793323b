// kivo-test-needs: display
//
// Pointer moves, key presses and button presses of the whole display as xdotool makes
// them, and none of Kivo's own controls: its hot keys, keys typed into its windows,
// presses and moves over its windows.

#include "platform/input/GlobalHotKeys.h"
#include "platform/input/GlobalInput.h"
#include "platform/tasks/Uptime.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

using platform::input::GlobalHotKeys;
using platform::input::GlobalInput;
using platform::input::KeyPress;

namespace
{

// xdotool's absolute move warps the pointer, which makes no raw event (as no mouse
// does): the last pixel is a relative move, as a mouse makes it.
void moveTo(int x, int y)
{
    ASSERT_EQ(kivo::test::runProgram("xdotool", { "mousemove", QString::number(x - 1), QString::number(y - 1) }), 0);
    ASSERT_EQ(kivo::test::runProgram("xdotool", { "mousemove_relative", "--", "1", "1" }), 0);
}

int xdotool(const QStringList& args)
{
    return kivo::test::runProgram(QStringLiteral("xdotool"), args);
}

// Windows of another program: made on a connection of the test's own, with no
// _NET_WM_PID, so they are not Kivo's.
struct OtherProgram {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ~OtherProgram() { xcb_disconnect(c); }

    xcb_window_t window(int x, int y, int w, int h, xcb_window_t parent = 0)
    {
        const xcb_window_t id = xcb_generate_id(c);
        const uint32_t values[] = { 0x336699, 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent ? parent : root, int16_t(x), int16_t(y), uint16_t(w),
            uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, id);
        sync();
        return id;
    }
    // Takes a window of Kivo's into one of its own, as a tray host embeds an icon.
    void embed(xcb_window_t own, xcb_window_t into, int x, int y)
    {
        xcb_reparent_window(c, own, into, int16_t(x), int16_t(y));
        xcb_map_window(c, own);
        sync();
    }
    void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

// The moment the last key the listener counted went down, on the uptime clock.
// Read once: an age and a clock read apart would drift by however long this thread
// waited between the two reads on a busy machine.
double lastKeyDown(GlobalInput& input)
{
    return input.lastKeyDownUptime();
}

} // namespace

TEST(GlobalInput, MovesOfOtherWindowsOnly)
{
    KIVO_REQUIRE_DISPLAY();
    auto input = GlobalInput::shared();
    ASSERT_TRUE(input.has_value()) << input.error().toStdString();

    QWindow own;
    own.setFlags(Qt::Window | Qt::FramelessWindowHint);
    own.setGeometry(300, 300, 200, 200);
    own.show();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return own.isExposed(); }));

    std::vector<QPointF> moves;
    const int token = (*input)->addMotionMonitor([&](QPointF at) { moves.push_back(at); });
    ASSERT_GT(token, 0);

    moveTo(40, 50);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !moves.empty() && moves.back() == QPointF(40, 50); }));

    // Over Kivo's own window: the moves are not reported.
    moveTo(350, 350);
    moveTo(360, 370);
    kivo::test::waitUntil([] { return false; }, 300);
    for (const QPointF& at : moves)
        EXPECT_FALSE(QRectF(300, 300, 200, 200).contains(at)) << at.x() << "," << at.y();

    // Out again, and a drag with the button held is a move too.
    moveTo(600, 100);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return moves.back() == QPointF(600, 100); }));
    ASSERT_EQ(kivo::test::runProgram("xdotool", { "mousedown", "1" }), 0);
    moveTo(620, 140);
    ASSERT_EQ(kivo::test::runProgram("xdotool", { "mouseup", "1" }), 0);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return moves.back() == QPointF(620, 140); }));

    // Removed: no more calls.
    (*input)->removeMonitor(token);
    const size_t seen = moves.size();
    moveTo(10, 10);
    kivo::test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(moves.size(), seen);
}

TEST(GlobalInput, KivosOwnKeysAreNotThePersons)
{
    KIVO_REQUIRE_DISPLAY();
    auto input = GlobalInput::shared();
    ASSERT_TRUE(input.has_value()) << input.error().toStdString();
    GlobalHotKeys hotKeys;
    ASSERT_TRUE(hotKeys.registerHotKey(XKB_KEY_9, platform::input::hotKeySuper | platform::input::hotKeyShift, 1));

    OtherProgram other;
    const xcb_window_t theirs = other.window(600, 100, 120, 120);
    QWindow own;
    own.setFlags(Qt::Window | Qt::FramelessWindowHint);
    own.setGeometry(300, 300, 200, 200);
    own.show();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return own.isExposed(); }));

    std::vector<KeyPress> keys;
    int clicks = 0;
    const int keyToken = (*input)->addKeyMonitor([&](const KeyPress& press) { keys.push_back(press); });
    const int buttonToken = (*input)->addButtonMonitor([&](int, QPointF) { ++clicks; });
    // The pointer rests on the other program's window: a click there marks the end of
    // what each case pressed, whichever window has the keyboard.
    ASSERT_EQ(xdotool({ "mousemove", "650", "150" }), 0);

    enum class Focus { theirs, own };
    struct Case {
        const char* what;
        const char* keys;
        quint32 key; // the chord's key without its modifiers
        Focus focus;
        bool reported; // handed to the key monitors
        bool counted; // the key age starts again
    };
    const Case cases[] = {
        { "a shortcut in another program", "ctrl+s", XKB_KEY_s, Focus::theirs, true, true },
        { "a special key in another program", "Tab", XKB_KEY_Tab, Focus::theirs, true, true },
        { "Kivo's quit in its own window", "ctrl+q", XKB_KEY_q, Focus::own, false, false },
        { "a shortcut typed into Kivo's window", "ctrl+s", XKB_KEY_s, Focus::own, false, false },
        { "a plain key typed into Kivo's window", "a", XKB_KEY_a, Focus::own, false, false },
        { "Kivo's own hot key", "super+shift+9", XKB_KEY_9, Focus::theirs, false, false },
        { "the same chord on a key Kivo does not hold", "super+shift+8", XKB_KEY_8, Focus::theirs, true, true },
        { "a modifier alone", "shift", XKB_KEY_Shift_L, Focus::theirs, true, false },
    };
    for (const Case& c : cases) {
        const QString window = QString::number(c.focus == Focus::own ? own.winId() : theirs);
        ASSERT_EQ(xdotool({ "windowfocus", "--sync", window }), 0) << c.what;
        keys.clear();
        const double before = lastKeyDown(**input);
        const int clicked = clicks;
        ASSERT_EQ(xdotool({ "key", QString::fromLatin1(c.keys) }), 0) << c.what;
        ASSERT_EQ(xdotool({ "click", "1" }), 0) << c.what;
        ASSERT_TRUE(kivo::test::waitUntil([&] { return clicks > clicked; })) << c.what;
        EXPECT_EQ(std::ranges::any_of(keys, [&](const KeyPress& k) { return k.baseKeysym == c.key; }), c.reported)
            << c.what;
        // Only the chord's own key counts, and only when it is the person's.
        EXPECT_EQ(lastKeyDown(**input) > before, c.counted) << c.what;
    }
    (*input)->removeMonitor(keyToken);
    (*input)->removeMonitor(buttonToken);
}

TEST(GlobalInput, PressesOnKivosWindowsAreNotReportedHoweverDeepTheySit)
{
    KIVO_REQUIRE_DISPLAY();
    auto input = GlobalInput::shared();
    ASSERT_TRUE(input.has_value()) << input.error().toStdString();

    // A panel of another program with a tray in it, and Kivo's icon inside the tray.
    OtherProgram other;
    const xcb_window_t panel = other.window(0, 560, 400, 40);
    const xcb_window_t tray = other.window(200, 4, 160, 32, panel);
    QWindow icon;
    icon.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    icon.setGeometry(0, 0, 24, 24);
    icon.create();
    other.embed(xcb_window_t(icon.winId()), tray, 8, 4);
    QWindow own;
    own.setFlags(Qt::Window | Qt::FramelessWindowHint);
    own.setGeometry(300, 300, 200, 200);
    own.show();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return own.isExposed(); }));

    std::vector<QPointF> presses;
    const int token = (*input)->addButtonMonitor([&](int, QPointF at) { presses.push_back(at); });
    struct Case {
        const char* what;
        QPoint at;
        bool reported;
    };
    const Case cases[] = {
        { "the other program's panel", { 100, 580 }, true },
        { "its tray, beside Kivo's icon", { 300, 580 }, true },
        { "Kivo's icon in the tray", { 218, 574 }, false },
        { "Kivo's own window", { 400, 400 }, false },
        { "the desktop", { 700, 100 }, true },
    };
    for (const Case& c : cases) {
        presses.clear();
        ASSERT_EQ(xdotool({ "mousemove", QString::number(c.at.x()), QString::number(c.at.y()), "click", "1" }), 0);
        // A press on the panel after it shows that this one has been handled.
        ASSERT_EQ(xdotool({ "mousemove", "50", "580", "click", "1" }), 0);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return !presses.empty() && presses.back() == QPointF(50, 580); }))
            << c.what;
        EXPECT_EQ(presses.size(), c.reported ? 2u : 1u) << c.what;
        if (c.reported)
            EXPECT_EQ(presses.front(), QPointF(c.at)) << c.what;
    }
    (*input)->removeMonitor(token);
}

TEST(GlobalInput, AThreadAskingForTheListenerWhileTheProgramEndsEndsWithIt)
{
    // A recorder's thread still running when the program ends (a start the quit went on
    // without) keeps asking for the listener while the program's static objects go.
    KIVO_REQUIRE_DISPLAY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 12; ++round)
        EXPECT_EXIT(
            {
                if (!GlobalInput::shared())
                    std::_Exit(3);
                // As the pointer recorder does: asks a few hundred times a second, holding
                // the answer only while it reads it.
                std::atomic<int> asked { 0 };
                std::thread([&asked] {
                    for (;;) {
                        if (auto input = GlobalInput::shared())
                            (void)(*input)->secondsSinceLastKeyDown();
                        ++asked;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }).detach();
                while (asked < 3)
                    std::this_thread::yield();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
}
