#pragma once

#include <QPointF>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace platform::input
{

// One key going down anywhere on the X display, as the keycap recorder needs it. The
// text is handed over for the moment of the call only: nothing of it may be kept
// beyond the caption a shortcut makes.
struct KeyPress {
    bool control = false;
    bool alt = false; // Option
    bool shift = false;
    bool super = false; // Command
    quint32 baseKeysym = 0; // the key with no modifier (Tab for Shift-Tab's ISO_Left_Tab)
    QString shiftLevelText; // what the key types with Shift alone, or nothing held
};

// Key presses and button presses of the whole X display, whatever window has the
// focus, from XInput2 raw events on a connection of its own; key names through
// libxkbcommon-x11. One listener per process, made on first use. Kivo's own controls
// are not reported: the hot keys this process holds, keys typed while one of its
// windows has the focus, and presses on its windows (however deep they sit in another
// program's, as a tray icon does).
//
// Monitors are called on the main thread when a Qt application object exists (on the
// listener's thread otherwise). After removeMonitor() returns, the monitor is not
// called again from the main thread.
class GlobalInput
{
public:
    using KeyMonitor = std::function<void(const KeyPress&)>;
    // Button 1 is the left button, 3 the right one; the position in global display points.
    using ButtonMonitor = std::function<void(int button, QPointF position)>;
    // The pointer's new position in global display points.
    using MotionMonitor = std::function<void(QPointF position)>;

    // The listener; a sentence when the display or XInput2 is not there.
    static std::expected<std::shared_ptr<GlobalInput>, QString> shared();
    // Whether the X display offers XInput 2 raw events (Input Monitoring on X11).
    static bool available();

    // Tokens are positive; 0 means none was installed.
    int addKeyMonitor(KeyMonitor monitor);
    int addButtonMonitor(ButtonMonitor monitor);
    // Moves of the pointer (drags included) from raw motion events. While the pointer
    // is over one of this process's own windows, moves are not reported. However fast
    // the pointer moves, at most one call waits for the main thread, with the newest
    // position when it runs.
    int addMotionMonitor(MotionMonitor monitor);
    void removeMonitor(int token);

    // Seconds since the last key other than a modifier went down that the key monitors
    // were told of; infinity when none did since the listener started.
    double secondsSinceLastKeyDown() const;
    // The same as an uptime (platform/tasks/Uptime.h), read once: minus infinity when none.
    double lastKeyDownUptime() const;

    struct Listener;
    ~GlobalInput();

private:
    GlobalInput() = default;
    std::unique_ptr<Listener> listener;
};

// Whether a key (by its keysym without modifiers) is a modifier or lock key.
bool isModifierKey(quint32 keysym);

// Reads the pointer position of the X display on a connection of its own.
class PointerReader
{
public:
    PointerReader();
    ~PointerReader();
    PointerReader(const PointerReader&) = delete;
    PointerReader& operator=(const PointerReader&) = delete;
    // Global display points; none when the display cannot be asked.
    std::optional<QPointF> location();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace platform::input
