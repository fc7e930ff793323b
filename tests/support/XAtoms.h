#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kivo::test
{

// The X server's atom for `name`, made if it does not exist yet; none when the server
// does not answer.
inline xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

} // namespace kivo::test
