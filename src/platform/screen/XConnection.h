#pragma once

#include <QString>

#include <xcb/xcb.h>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace platform::screen
{

// One connection to the X server named by $DISPLAY, owned by whoever opened it.
// Each capture piece (a stream, an input listener) has its own, so that a slow
// reply on one never holds up another.
class XConnection
{
public:
    static std::expected<std::unique_ptr<XConnection>, QString> open();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    // True once the server went away or the connection broke.
    bool broken() const { return xcb_connection_has_error(connection) != 0; }

    xcb_atom_t atom(const char* name) const;
    // Whether the server offers an extension (case-sensitive name, "MIT-SHM").
    bool hasExtension(const char* name) const;

    // Window properties, cut to what a well-behaved client sets; none when absent or
    // of another format.
    std::optional<quint32> cardinal(xcb_window_t window, xcb_atom_t property) const;
    std::vector<quint32> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    QString text(xcb_window_t window, xcb_atom_t property) const; // UTF8_STRING or STRING
    QByteArray bytes(xcb_window_t window, xcb_atom_t property) const;

    // The child of the root that holds `window` (itself when it is one); 0 when the
    // window is gone.
    xcb_window_t topLevel(xcb_window_t window) const;

private:
    XConnection(xcb_connection_t* connection, xcb_screen_t* screen);
    xcb_connection_t* connection;
    xcb_screen_t* screen_;
};

// Frees an xcb reply at scope end.
template <class T> struct XReply {
    T* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    XReply() = default;
    explicit XReply(T* r, xcb_generic_error_t* e = nullptr)
        : reply(r)
        , error(e)
    {
    }
    ~XReply()
    {
        free(reply);
        free(error);
    }
    XReply(XReply&& o) noexcept
        : reply(o.reply)
        , error(o.error)
    {
        o.reply = nullptr;
        o.error = nullptr;
    }
    XReply(const XReply&) = delete;
    XReply& operator=(const XReply&) = delete;
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace platform::screen
