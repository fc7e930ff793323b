#pragma once

namespace platform::desktop
{

// Whether the person asked the desktop for less motion: GNOME's animations switched
// off (org.gnome.desktop.interface enable-animations). Off where the desktop does not
// say.
bool reduceMotion();

} // namespace platform::desktop
