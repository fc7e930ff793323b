#include "design/ProtoParagraph.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

using Surfaces::Kivo4Style::TextRole;

ProtoParagraph::Attributes ProtoParagraph::attributed(const QString&, const TextRole& role, const QColor& color)
{
    Attributes a;
    a.font = role.font();
    a.color = color;
    a.kern = role.tracking();
    a.lineHeight = role.linePixels();
    const QFontMetricsF metrics(a.font);
    a.baselineOffset = (a.lineHeight - (metrics.ascent() + metrics.descent())) / 2;
    return a;
}

namespace
{

// Lays out each paragraph of `string` at `width` (unbounded when absent); answers the
// number of lines and the widest line.
std::pair<int, double> layout(const QString& string, const TextRole& role, std::optional<double> width)
{
    const QFont font = role.font();
    int lines = 0;
    double widest = 0;
    for (const QString& paragraph : string.split(QLatin1Char('\n'))) {
        QTextLayout text(paragraph, font);
        QTextOption option;
        option.setWrapMode(width ? QTextOption::WordWrap : QTextOption::NoWrap);
        text.setTextOption(option);
        text.beginLayout();
        for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
            line.setLineWidth(width ? *width : 1e7);
            widest = std::max(widest, line.naturalTextWidth());
            ++lines;
        }
        text.endLayout();
    }
    return { std::max(lines, 1), widest };
}

} // namespace

QSizeF ProtoParagraph::sizeThatFits(const QString& string, const TextRole& role, std::optional<double> proposedWidth)
{
    const double natural = std::ceil(layout(string, role, std::nullopt).second);
    double width = natural;
    if (proposedWidth && std::isfinite(*proposedWidth))
        width = std::min(width, *proposedWidth);
    width = std::max(width, 1.0);
    const int lines = layout(string, role, width).first;
    return { width, lines * role.linePixels() };
}

int ProtoParagraph::lineCount(const QString& string, const TextRole& role, double width)
{
    return layout(string, role, width).first;
}
