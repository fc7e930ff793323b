#pragma once

#include "design/Theme.h"

#include <QVariantMap>

namespace Surfaces::UpdateLook
{

// What the updater's views draw with, all from the kit: the theme's accent and window
// colour, the kit's text greys resolved for the theme, and text roles in the kit's
// family at the sizes the windows use ("title", "subtitle", "version", "badge", "date",
// "headline", "bullet", "point", "footer", "body", "button"), each a role map as
// Kivo4Text reads it.
QVariantMap look(const Theme& theme);

} // namespace Surfaces::UpdateLook
