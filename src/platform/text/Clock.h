#pragma once

#include <QString>

namespace platform::text
{

// A length as the app shows it, in whole seconds (the fraction dropped): "0:07",
// "59:59", "1:00:00"; anything not finite or not above 0 is "0:00". Never depends on
// the locale.
QString clock(double seconds);

} // namespace platform::text
