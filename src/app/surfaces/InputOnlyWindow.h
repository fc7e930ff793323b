#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

namespace Surfaces
{

// Qt's own X connection, on which the surfaces' native windows live so that Qt's event
// loop delivers their events; null off X.
xcb_connection_t* qtConnection();

// An override-redirect, input-only window on the root, 1×1 and unmapped, named `name`
// and listening for `events`. It draws nothing, so it takes the pointer the same way with
// or without a compositor.
xcb_window_t makeInputOnlyWindow(xcb_connection_t* c, const QByteArray& name, uint32_t events);

} // namespace Surfaces
