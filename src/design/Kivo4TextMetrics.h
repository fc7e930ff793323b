#pragma once

#include "design/Kivo4Style.h"

#include <QFont>

#include <functional>

// The rendered height of one line of text in a role, measured once per size, weight and
// tracking, and cached for the run. Main thread only.
namespace Kivo4TextMetrics
{
double lineHeight(const Surfaces::Kivo4Style::TextRole& role);
// The same with the measure given (the height of "Hg" in a font); a measure of 0 or less
// falls back to size x 1.2.
double lineHeight(const Surfaces::Kivo4Style::TextRole& role, const std::function<double(const QFont&)>& measure);
QString cacheKey(const Surfaces::Kivo4Style::TextRole& role);
qsizetype cacheSize();
} // namespace Kivo4TextMetrics
