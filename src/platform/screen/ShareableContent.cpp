#include "platform/screen/ShareableContent.h"

#include "platform/screen/DisplayID.h"
#include "platform/screen/XConnection.h"

#include <QByteArrayList>

#include <xcb/randr.h>

namespace platform::screen
{

namespace
{

struct Atoms {
    xcb_atom_t stacking, frameExtents, pid, name, utf8, wmClass, type, desktop, normal, dialog;
    explicit Atoms(const XConnection& x)
        : stacking(x.atom("_NET_CLIENT_LIST_STACKING"))
        , frameExtents(x.atom("_NET_FRAME_EXTENTS"))
        , pid(x.atom("_NET_WM_PID"))
        , name(x.atom("_NET_WM_NAME"))
        , utf8(x.atom("UTF8_STRING"))
        , wmClass(XCB_ATOM_WM_CLASS)
        , type(x.atom("_NET_WM_WINDOW_TYPE"))
        , desktop(x.atom("_NET_WM_WINDOW_TYPE_DESKTOP"))
        , normal(x.atom("_NET_WM_WINDOW_TYPE_NORMAL"))
        , dialog(x.atom("_NET_WM_WINDOW_TYPE_DIALOG"))
    {
    }
};

std::vector<ShareableDisplay> listDisplays(const XConnection& x)
{
    std::vector<ShareableDisplay> displays;
    xcb_connection_t* c = x.get();
    XReply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.root(), 1), nullptr));
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.reply); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            if (m->width == 0 || m->height == 0)
                continue;
            XReply<xcb_get_atom_name_reply_t> atomName(
                xcb_get_atom_name_reply(c, xcb_get_atom_name(c, m->name), nullptr));
            const QString name = atomName ? QString::fromUtf8(xcb_get_atom_name_name(atomName.reply),
                                     xcb_get_atom_name_name_length(atomName.reply))
                                          : QString();
            displays.push_back({ displayID(name), name, QRect(m->x, m->y, m->width, m->height), m->primary != 0 });
        }
    }
    if (displays.empty()) {
        // A server without RandR monitors is one display the size of the screen.
        const QString name = QStringLiteral("screen");
        displays.push_back(
            { displayID(name), name, QRect(0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels), true });
    }
    return displays;
}

std::optional<ShareableWindow> describe(const XConnection& x, const Atoms& atoms, xcb_window_t client, bool managed)
{
    xcb_connection_t* c = x.get();
    const xcb_window_t top = managed ? x.topLevel(client) : client;
    if (top == 0)
        return std::nullopt;
    XReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
        || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
        return std::nullopt;
    XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return std::nullopt;
    XReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, client, x.root(), 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    QRectF frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    if (managed) {
        const auto extents = x.cardinals(client, atoms.frameExtents, XCB_ATOM_CARDINAL);
        // left, right, top, bottom; a window manager keeps them small.
        if (extents.size() == 4 && extents[0] < 10000 && extents[1] < 10000 && extents[2] < 10000 && extents[3] < 10000)
            frame.adjust(-double(extents[0]), -double(extents[2]), double(extents[1]), double(extents[3]));
    }
    ShareableWindow window;
    window.windowID = client;
    window.frame = frame;
    window.title = x.text(client, atoms.name);
    if (window.title.isEmpty())
        window.title = x.text(client, XCB_ATOM_WM_NAME);
    // WM_CLASS holds the instance and then the class, each ending in a NUL.
    const QList<QByteArray> classParts = x.bytes(client, atoms.wmClass).split('\0');
    window.applicationName = classParts.size() >= 2 ? QString::fromUtf8(classParts[1]) : QString();
    window.processID = x.cardinal(client, atoms.pid).value_or(0);
    const auto types = x.cardinals(client, atoms.type, XCB_ATOM_ATOM);
    window.isNormalOrDialog = types.empty();
    for (const quint32 type : types) {
        window.isDesktop = window.isDesktop || type == atoms.desktop;
        window.isNormalOrDialog = window.isNormalOrDialog || type == atoms.normal || type == atoms.dialog;
    }
    return window;
}

} // namespace

std::optional<ShareableDisplay> ShareableContent::mainDisplay() const
{
    for (const auto& display : displays)
        if (display.primary)
            return display;
    // Global coordinates start at the main display's top left corner.
    for (const auto& display : displays)
        if (display.bounds.contains(QPoint(0, 0)))
            return display;
    if (displays.empty())
        return std::nullopt;
    return displays.front();
}

const ShareableWindow* ShareableContent::window(quint32 windowID) const
{
    for (const auto& window : windows)
        if (window.windowID == windowID)
            return &window;
    return nullptr;
}

std::expected<ShareableContent, QString> ShareableContent::current()
{
    auto x = XConnection::open();
    if (!x)
        return std::unexpected(x.error());
    const XConnection& conn = **x;
    for (const char* extension : { "MIT-SHM", "Composite" })
        if (!conn.hasExtension(extension))
            return std::unexpected(QStringLiteral("The X server lacks the %1 extension that recording needs.")
                                       .arg(QLatin1String(extension)));
    ShareableContent content;
    content.displays = listDisplays(conn);
    const Atoms atoms(conn);
    const auto stacking = conn.cardinals(conn.root(), atoms.stacking, XCB_ATOM_WINDOW);
    if (!stacking.empty()) {
        for (const quint32 client : stacking)
            if (auto window = describe(conn, atoms, client, true))
                content.windows.push_back(*window);
    } else {
        xcb_connection_t* c = conn.get();
        XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, conn.root()), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.reply);
            const int count = xcb_query_tree_children_length(tree.reply);
            for (int i = 0; i < count; ++i)
                if (auto window = describe(conn, atoms, children[i], false))
                    content.windows.push_back(*window);
        }
    }
    return content;
}

std::optional<QRectF> currentWindowFrame(quint32 windowID)
{
    auto x = XConnection::open();
    if (!x)
        return std::nullopt;
    const XConnection& conn = **x;
    const Atoms atoms(conn);
    const bool managed = !conn.cardinals(conn.root(), atoms.stacking, XCB_ATOM_WINDOW).empty();
    auto window = describe(conn, atoms, windowID, managed);
    if (!window)
        return std::nullopt;
    return window->frame;
}

} // namespace platform::screen
