#pragma once

#include <QString>

// Kivo's texts are never localized, yet every Qt program takes its number format
// from the environment: these format as C does in its own locale, a full stop
// for the decimal point and ties rounded on the exact binary value, whatever the
// user's locale.
namespace CNumber
{

// As printf's "%.<decimals>f" in the C locale. Not-a-number and infinities read
// "nan", "inf" and "-inf".
QString fixed(double value, int decimals);

} // namespace CNumber
