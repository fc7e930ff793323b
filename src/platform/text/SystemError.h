#pragma once

#include <QString>

namespace SystemError
{

// The system's description of an errno value in English, as every other word of
// Kivo's sentences is: strerror follows the user's locale and would put another
// language in the middle of one.
QString text(int code);

} // namespace SystemError
