#pragma once

// Helpers of the capture tests that run on the harness's X display: plain X windows
// of solid colours made by another connection (so they belong to "another program"),
// xdotool, and reading a recorded movie back.

#include "capture/CaptureSubject.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "platform/media/MovieReader.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QRect>
#include <QTimer>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstring>

#include <vector>

namespace capture_test
{

// Top-level windows whose background the X server paints itself, so they need no
// event loop. They carry no _NET_WM_PID: to the recorder they are another program's.
class XScene
{
public:
    XScene()
    {
        connection = xcb_connect(nullptr, nullptr);
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    ~XScene()
    {
        if (!xcb_connection_has_error(connection))
            for (auto w : windows)
                xcb_destroy_window(connection, w);
        xcb_flush(connection);
        xcb_disconnect(connection);
    }
    XScene(const XScene&) = delete;
    XScene& operator=(const XScene&) = delete;

    // A window of one colour; `parent` 0 is the root.
    xcb_window_t window(const QRect& rect, QColor colour, xcb_window_t parent = 0, bool map = true)
    {
        const xcb_window_t id = xcb_generate_id(connection);
        const uint32_t values[] = { colour.rgb() & 0xffffffu, 1 };
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, parent ? parent : screen->root, int16_t(rect.x()),
            int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        if (map)
            xcb_map_window(connection, id);
        windows.push_back(id);
        sync();
        return id;
    }
    void raise(xcb_window_t id)
    {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        sync();
    }
    void lower(xcb_window_t id)
    {
        const uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        sync();
    }
    void move(xcb_window_t id, QPoint to)
    {
        const uint32_t values[] = { uint32_t(to.x()), uint32_t(to.y()) };
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        sync();
    }
    // Repaints a window in another colour; the server has drawn it when this returns.
    void paint(xcb_window_t id, QColor colour)
    {
        const uint32_t pixel = colour.rgb() & 0xffffffu;
        xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(connection, 0, id, 0, 0, 0, 0);
        sync();
    }
    void destroy(xcb_window_t id)
    {
        xcb_destroy_window(connection, id);
        std::erase(windows, id);
        sync();
    }
    xcb_atom_t atom(const char* name)
    {
        auto* reply
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }
    // Marks a window as the desktop (icons) window of the program with `pid`.
    void markDesktop(xcb_window_t id, uint32_t pid)
    {
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE"), desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &desktop);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        sync();
    }
    // Says which program a window belongs to, as a window manager reads it.
    void markOwner(xcb_window_t id, uint32_t pid)
    {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        sync();
    }
    void sync() { free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
    // Whether a window manager has taken over the screen (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerRunning()
    {
        auto* reply = xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, screen->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool running = reply && xcb_get_property_value_length(reply) == 4;
        free(reply);
        return running;
    }
    // Clears what a window manager that has gone left on the root (its window lists), so
    // the screen reads as one without a manager again.
    void forgetWindowManager()
    {
        for (const char* name : { "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
                 "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED" })
            xcb_delete_property(connection, screen->root, atom(name));
        sync();
    }
    // Whether a window sits right under the root, as opposed to inside a manager's frame.
    bool isRootChild(xcb_window_t id)
    {
        auto* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr);
        const bool child = reply && reply->parent == screen->root;
        free(reply);
        return child;
    }

private:
    xcb_connection_t* connection;
    xcb_screen_t* screen;
    std::vector<xcb_window_t> windows;
};

// Takes a window of a scene round the colour wheel every 40 ms while it runs: a screen
// that keeps changing, as a moving recording's does.
class ChangingWindow
{
public:
    ChangingWindow(XScene& scene, xcb_window_t window)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &scene, window] {
            ++step;
            scene.paint(window, QColor::fromHsv((step * 37) % 360, 200, 220));
        });
    }
    void start() { timer.start(40); }
    void stop() { timer.stop(); }

private:
    QTimer timer;
    int step = 0;
};

// A window of this process painted in one colour, as Kivo's own windows are (Qt marks
// it with this process's id): an overlay the window manager leaves alone, or, with
// `managed`, a window like the library that a window manager frames.
class OwnWindow : public QRasterWindow
{
public:
    explicit OwnWindow(QColor colour, bool managed = false)
        : colour(colour)
    {
        if (!managed)
            setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour); }

private:
    QColor colour;
};

// Capture switches for quick recordings: 30 fps, native size, no sound unless asked.
inline void setCaptureDefaults(bool keycaps = false, bool mic = false, bool camera = false)
{
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("captureFrameRate"), 30);
    d.set(QStringLiteral("keycaps"), keycaps);
    d.set(QStringLiteral("micEnabled"), mic);
    d.set(QStringLiteral("systemAudio"), false);
    d.set(QStringLiteral("cameraEnabled"), camera);
    d.set(QStringLiteral("captureQuality"), QStringLiteral("native"));
}

// A recording with both sounds and no countdown: the microphone is the test sound
// server's sine source, beside the computer's own output.
inline void setSoundedCaptureDefaults(bool keycaps = false)
{
    setCaptureDefaults(keycaps, true);
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("systemAudio"), true);
    d.set(QStringLiteral("countdown"), false);
    d.set(QStringLiteral("micDeviceUID"), QStringLiteral("sine"));
}

inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

inline int xdotool(const QStringList& args)
{
    return kivo::test::runProgram(QStringLiteral("xdotool"), args);
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    kivo::test::waitUntil([] { return false; }, ms);
}

// Every frame of a movie's video track.
inline std::vector<platform::media::MovieReader::VideoFrame> readFrames(const QString& path)
{
    std::vector<platform::media::MovieReader::VideoFrame> frames;
    auto reader = platform::media::MovieReader::open(path);
    if (!reader)
        return frames;
    while (true) {
        auto frame = (*reader)->nextVideoFrame();
        if (!frame || !*frame)
            break;
        frames.push_back(std::move(**frame));
    }
    return frames;
}

// Whether two colours are alike after H.264's rounding.
inline bool near(QRgb a, QColor b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// A plugged-in device that never sends a picture: its start waits for the first frame.
class SilentDevice
{
public:
    SilentDevice() { platform::devices::VideoDevices::setCurrent(std::make_shared<Provider>()); }
    ~SilentDevice() { platform::devices::VideoDevices::setCurrent(nullptr); }
    CaptureSubject subject() const { return CaptureSubject::device(device()); }

private:
    static platform::devices::CaptureDevice device()
    {
        return { "black", "black name", platform::devices::CaptureDevice::Kind::pluggedIn, "/dev/fake", "fake", false };
    }
    struct Silent : platform::devices::VideoSource {
        platform::devices::VideoFormat format() const override { return {}; }
        QString name() const override { return QStringLiteral("black name"); }
        std::expected<void, QString> start(Delivery) override { return {}; }
        void stop() override { }
    };
    struct Provider : platform::devices::VideoDeviceProvider {
        std::vector<platform::devices::CaptureDevice> devices() override { return { device() }; }
        std::expected<std::unique_ptr<platform::devices::VideoSource>, QString> open(
            const platform::devices::CaptureDevice&) override
        {
            return std::make_unique<Silent>();
        }
    };
};

} // namespace capture_test
