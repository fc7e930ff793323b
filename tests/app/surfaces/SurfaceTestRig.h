#pragma once

// What the surface tests share: a look at the X server as another client sees it, the
// desktop's helper programs, and a window controller that counts its hooks.
#include "ui/windows/SurfaceWindowController.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using Surfaces::SurfaceKind;
using Surfaces::SurfaceWindowController;
using kivo::test::waitUntil;

namespace surface_test
{

// The test's own look at the X server, as another client sees it.
class XLook
{
public:
    XLook() { c_ = xcb_connect(nullptr, nullptr); root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
    ~XLook() { xcb_disconnect(c_); }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    std::vector<uint32_t> cardinals(xcb_window_t window, const char* property)
    {
        std::vector<uint32_t> values;
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }
    bool hasState(xcb_window_t window, const char* state)
    {
        const auto states = cardinals(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }
    // The root's children from bottom to top.
    std::vector<xcb_window_t> stacking()
    {
        std::vector<xcb_window_t> order;
        auto* reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (reply) {
            const xcb_window_t* children = xcb_query_tree_children(reply);
            order.assign(children, children + xcb_query_tree_children_length(reply));
        }
        std::free(reply);
        return order;
    }
    // The frame (the root's child) that holds `window`, or the window itself.
    xcb_window_t topLevel(xcb_window_t window)
    {
        for (;;) {
            auto* reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
            if (!reply)
                return window;
            const xcb_window_t parent = reply->parent;
            std::free(reply);
            if (parent == root_ || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
    }
    // What a window manager sends when the person closes a window.
    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
    }
    bool viewable(xcb_window_t window)
    {
        auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return mapped;
    }
    // The root's child the pointer is over, as the server routes a click (input shapes count).
    xcb_window_t underPointer()
    {
        auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        const xcb_window_t child = reply ? reply->child : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return child;
    }
    xcb_window_t supportingWm()
    {
        const auto check = cardinals(root_, "_NET_SUPPORTING_WM_CHECK");
        return check.empty() ? xcb_window_t(XCB_WINDOW_NONE) : check[0];
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

// A helper program of the desktop, stopped with the test.
struct Helper {
    QProcess process;
    explicit Helper(const QString& program, const QStringList& arguments = {})
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
    }
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

// A controller that counts its hooks.
class CountingController : public SurfaceWindowController
{
public:
    int willShows = 0;
    int didCloses = 0;
    int makes = 0;
    SurfaceKind kind = SurfaceKind::window;

    void show(bool focus = true)
    {
        present(
            [this] {
                ++makes;
                auto made = Surfaces::makeQuickSurface(
                    Surfaces::viewUrl(QStringLiteral("PlainSurfaceView")), QSize(300, 200),
                    { { QStringLiteral("title"), QStringLiteral("Settings") } });
                if (made)
                    Surfaces::prepareSurface(*made, kind);
                return made;
            },
            focus);
    }

protected:
    void willShow() override { ++willShows; }
    void didClose() override { ++didCloses; }
};

inline bool shownOnScreen(QWindow* window) { return waitUntil([window] { return window->isExposed(); }, 20000); }

} // namespace surface_test

using namespace surface_test;
