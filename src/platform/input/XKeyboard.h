#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>

namespace platform::input
{

// Reads the core keyboard's keymap through XKB on `connection`: makes `context` when
// it is null, and gives the keymap and the keyboard's device id. False when the server
// has no XKB or no core keyboard, or the keymap cannot be made.
bool readCoreKeymap(xcb_connection_t* connection, xkb_context*& context, xkb_keymap*& keymap, int32_t& device);

} // namespace platform::input
