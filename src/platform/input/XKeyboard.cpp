#include "platform/input/XKeyboard.h"

#include <xkbcommon/xkbcommon-x11.h>

namespace platform::input
{

bool readCoreKeymap(xcb_connection_t* connection, xkb_context*& context, xkb_keymap*& keymap, int32_t& device)
{
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return false;
    if (!context)
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    device = xkb_x11_get_core_keyboard_device_id(connection);
    if (!context || device < 0)
        return false;
    keymap = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    return keymap != nullptr;
}

} // namespace platform::input
