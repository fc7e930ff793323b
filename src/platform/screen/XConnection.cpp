#include "platform/screen/XConnection.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::screen
{

namespace
{
// Properties are small; a bigger one is not what a client would set.
constexpr uint32_t kMaxPropertyWords = 64 * 1024;
} // namespace

std::expected<std::unique_ptr<XConnection>, QString> XConnection::open()
{
    int screenNumber = 0;
    // xcb_connect has libXau name the authority file in one buffer shared by the whole
    // process; the input listener, the pointer reader and the screen streams connect
    // from threads of their own, so they connect in turn.
    static std::mutex connecting;
    xcb_connection_t* connection = nullptr;
    {
        std::lock_guard lock(connecting);
        connection = xcb_connect(nullptr, &screenNumber);
    }
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(
            QStringLiteral("The X display %1 cannot be reached.")
                .arg(display && *display ? QString::fromLocal8Bit(display) : QStringLiteral("(none)")));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return std::unexpected(QStringLiteral("The X display has no screen %1.").arg(screenNumber));
    }
    return std::unique_ptr<XConnection>(new XConnection(connection, it.data));
}

XConnection::XConnection(xcb_connection_t* connection, xcb_screen_t* screen)
    : connection(connection)
    , screen_(screen)
{
}

XConnection::~XConnection()
{
    xcb_disconnect(connection);
}

xcb_atom_t XConnection::atom(const char* name) const
{
    XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool XConnection::hasExtension(const char* name) const
{
    XReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
        connection, xcb_query_extension(connection, uint16_t(std::strlen(name)), name), nullptr));
    return reply && reply->present;
}

QByteArray XConnection::bytes(xcb_window_t window, xcb_atom_t property) const
{
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords), nullptr));
    if (!reply || reply->format != 8)
        return {};
    const int length = xcb_get_property_value_length(reply.reply);
    if (length <= 0)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.reply)), length);
}

QString XConnection::text(xcb_window_t window, xcb_atom_t property) const
{
    QByteArray raw = bytes(window, property);
    const int nul = raw.indexOf('\0');
    if (nul >= 0)
        raw.truncate(nul);
    return QString::fromUtf8(raw);
}

std::vector<quint32> XConnection::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, kMaxPropertyWords), nullptr));
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const int length = xcb_get_property_value_length(reply.reply);
    if (length <= 0)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.reply));
    return std::vector<quint32>(values, values + length / 4);
}

std::optional<quint32> XConnection::cardinal(xcb_window_t window, xcb_atom_t property) const
{
    const auto values = cardinals(window, property, XCB_ATOM_CARDINAL);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

xcb_window_t XConnection::topLevel(xcb_window_t window) const
{
    // A window nests only a few levels deep under a window manager's frames.
    for (int depth = 0; depth < 64; ++depth) {
        XReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return 0;
}

} // namespace platform::screen
