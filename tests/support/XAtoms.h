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

// The X server's own word on a window: XCB_MAP_STATE_VIEWABLE, _UNVIEWABLE (mapped under an
// unmapped parent) or _UNMAPPED (xwininfo's IsViewable, IsUnviewable, IsUnMapped); unmapped
// when the server does not answer.
inline uint8_t mapState(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const uint8_t state = reply ? reply->map_state : uint8_t(XCB_MAP_STATE_UNMAPPED);
    std::free(reply);
    return state;
}

// Whether a viewable top-level window of process `pid` (by its _NET_WM_PID) is on the screen.
inline bool windowMapped(xcb_connection_t* connection, uint32_t pid)
{
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return false;
    bool found = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* attributes
            = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            continue;
        xcb_get_property_reply_t* owner = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        found = owner && xcb_get_property_value_length(owner) == 4
            && *static_cast<const uint32_t*>(xcb_get_property_value(owner)) == pid;
        std::free(owner);
    }
    std::free(tree);
    return found;
}

} // namespace kivo::test
