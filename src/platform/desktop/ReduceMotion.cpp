#include "platform/desktop/ReduceMotion.h"

#include "platform/desktop/GSettings.h"

namespace platform::desktop
{

bool reduceMotion()
{
    const auto animations = detail::gsettingsBool("org.gnome.desktop.interface", "enable-animations");
    return animations.has_value() && !*animations;
}

} // namespace platform::desktop
