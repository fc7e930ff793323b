#pragma once

#include <QtGlobal>

#include <expected>
#include <functional>
#include <memory>

namespace platform::input
{

// The modifiers a hot key is held with: Super stands in for Command.
enum HotKeyModifier : quint16 {
    hotKeyShift = 1 << 0,
    hotKeyControl = 1 << 2,
    hotKeyAlt = 1 << 3, // Option
    hotKeySuper = 1 << 6, // Command
};

// One registered hot key; a default-made one names none.
struct HotKeyRef {
    int token = 0;
    explicit operator bool() const { return token != 0; }
    bool operator==(const HotKeyRef&) const = default;
};

// System-wide hot keys: passive key grabs on the X root window, on a connection of
// their own, read on a thread of their own ("kivo.hotkeys"), so a press is read when
// it is made however long the main thread is busy. Each key is grabbed under every
// combination of Caps Lock and Num Lock, so neither lock keeps it from working.
// Grabs end when the object goes. Main thread, but for the watcher.
class GlobalHotKeys
{
public:
    // Called on the main thread, after the press has been read, with the id the key
    // was registered under.
    using Handler = std::function<void(quint32 id)>;
    // Called on the keys' reading thread as soon as a press is read, before the
    // handler, with the uptime it was read at (platform/tasks/Uptime.h): for what must
    // not wait for a busy main thread. It must not block.
    using Watcher = std::function<void(quint32 id, double pressedAt)>;

    // No X error code: the display cannot be reached or has no key for the keysym.
    static constexpr int noDisplay = -1;
    static constexpr int noSuchKey = -2;
    // The X error another client's grab of the same key and modifiers gives.
    static constexpr int badAccess = 10;

    GlobalHotKeys();
    ~GlobalHotKeys();
    GlobalHotKeys(const GlobalHotKeys&) = delete;
    GlobalHotKeys& operator=(const GlobalHotKeys&) = delete;

    void installHandler(Handler handler);
    void installWatcher(Watcher watcher);

    // Grabs the key that types `keysym` on the keyboard's first level (XK_m, XK_2)
    // with `modifiers` (HotKeyModifier bits). Gives the X error code when the server
    // refused any of the grabs (badAccess when another client holds one); then none
    // of them is kept.
    std::expected<HotKeyRef, int> registerHotKey(quint32 keysym, quint16 modifiers, quint32 id);
    // Releases every grab of `ref`; an unknown or empty reference is ignored.
    void unregisterHotKey(HotKeyRef ref);

    // Whether `keycode` going down with the modifier state `state` (X core bits) is a
    // hot key some GlobalHotKeys of this process holds: Kivo's own control, never the
    // person's work. Any thread.
    static bool holds(quint8 keycode, quint16 state);

    struct Connection;

private:
    std::unique_ptr<Connection> connection;
};

} // namespace platform::input
