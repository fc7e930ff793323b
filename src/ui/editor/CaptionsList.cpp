#include "ui/editor/CaptionsList.h"

#include "design/Kivo4Style.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace
{

using Surfaces::Kivo4Style::Typography::captionLine;
using Surfaces::Kivo4Style::Typography::captionsDetail;
using Surfaces::Kivo4Style::Typography::captionsTitle;

// The title row is never lower than its switch.
constexpr double kTitleRowMinimum = 22;

double detailLineHeight()
{
    static const double height = [] {
        const QFontMetricsF metrics(captionsDetail().font());
        return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    }();
    return height;
}

} // namespace

namespace CaptionsList
{

double rowHeight()
{
    return captionLine().linePixels() + 9 + 3 + 6;
}

double headerHeight()
{
    const double titleRow = std::max(kTitleRowMinimum, captionsTitle().linePixels());
    return titleRow + 13 + 2 + detailLineHeight() + 11;
}

double minimumHeight()
{
    return headerHeight() + rowHeight() + 12;
}

} // namespace CaptionsList
