#include "ui/windows/DesktopWatch.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace Surfaces
{

namespace
{

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

} // namespace

DesktopWatch& DesktopWatch::shared()
{
    static DesktopWatch* watch = new DesktopWatch; // lives as long as the process
    return *watch;
}

DesktopWatch::DesktopWatch()
{
    if (!onX11())
        return;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    root_ = it.data->root;
    const QByteArray cmName = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    cmSelection_ = internAtom(c, cmName.constData());
    stackingAtom_ = internAtom(c, "_NET_CLIENT_LIST_STACKING");
    activeAtom_ = internAtom(c, "_NET_ACTIVE_WINDOW");

    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &mask);

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        xfixesEvent_ = xfixes->first_event;
        xcb_xfixes_select_selection_input(c, root_, cmSelection_,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    xcb_flush(c);
    compositing_ = readCompositing();

    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DesktopWatch::readEvents);
}

DesktopWatch::~DesktopWatch()
{
    notifier_.reset();
    if (connection_)
        xcb_disconnect(connection_);
}

bool DesktopWatch::readCompositing() const
{
    xcb_get_selection_owner_reply_t* reply
        = xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, cmSelection_), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void DesktopWatch::readEvents()
{
    if (xcb_connection_has_error(connection_)) {
        // The display went away: nothing more will come.
        notifier_->setEnabled(false);
        return;
    }
    bool stacking = false;
    bool selection = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (property->atom == stackingAtom_ || property->atom == activeAtom_)
                stacking = true;
        } else if (xfixesEvent_ && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            selection = true;
        }
        std::free(event);
    }
    if (selection) {
        const bool now = readCompositing();
        if (now != compositing_) {
            compositing_ = now;
            emit compositingChanged(now);
        }
    }
    if (stacking)
        emit stackingChanged();
}

void DesktopWatch::setPanelStates(QWindow& window)
{
    if (!onX11())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    window.create();
    const xcb_window_t id = xcb_window_t(window.winId());
    const char* names[] = { "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
        "_NET_WM_STATE_ABOVE" };
    std::vector<xcb_atom_t> states;
    for (const char* name : names)
        states.push_back(internAtom(c, name));
    const xcb_atom_t wmState = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t wmDesktop = internAtom(c, "_NET_WM_DESKTOP");
    const uint32_t allDesktops = 0xFFFFFFFF;

    const bool mappedBefore = window.property("_kivo_mappedBefore").toBool();
    if (!window.isVisible()) {
        // Qt merges its own states into what it finds here when it maps the window.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, wmState, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
            states.data());
        // A desktop written on a window the window manager once managed keeps openbox from
        // mapping it again; the sticky state carries it from the second showing on.
        if (!mappedBefore)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, wmDesktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        window.setProperty("_kivo_mappedBefore", true);
    } else {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto send = [&](xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2) {
            xcb_client_message_event_t message;
            std::memset(&message, 0, sizeof message);
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = id;
            message.type = type;
            message.data.data32[0] = d0;
            message.data.data32[1] = d1;
            message.data.data32[2] = d2;
            message.data.data32[3] = 1; // from an application
            xcb_send_event(c, 0, root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&message));
        };
        const uint32_t add = 1;
        send(wmState, add, states[0], states[1]);
        send(wmState, add, states[2], states[3]);
        send(wmDesktop, allDesktops, 0, 0);
    }
    xcb_flush(c);
}

} // namespace Surfaces
