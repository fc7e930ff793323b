#include "KivoCameraCard.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace KivoCameraCard
{

namespace
{

void drawLine(QPainter& painter, int width, double centreY, const QString& text, int pixelSize,
    QFont::Weight weight, double alpha)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    painter.setFont(font);
    QColor colour(Qt::white);
    colour.setAlphaF(float(alpha));
    painter.setPen(colour);
    const double h = QFontMetricsF(font).height();
    painter.drawText(QRectF(0, centreY - h / 2, width, h), Qt::AlignHCenter | Qt::AlignVCenter, text);
}

} // namespace

QImage draw(int width, int height, const QString& title, const QString& subtitle)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage card(width, height, QImage::Format_ARGB32_Premultiplied);
    if (card.isNull())
        return {};
    card.fill(QColor::fromRgbF(0.09f, 0.09f, 0.11f));
    QPainter painter(&card);
    if (!painter.isActive())
        return {};
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The title just above the middle, the subtitle just below (y grows downwards).
    drawLine(painter, width, height * 0.45, title, 84, QFont::Bold, 0.95);
    drawLine(painter, width, height * 0.56, subtitle, 36, QFont::Medium, 0.6);
    painter.end();
    return card;
}

} // namespace KivoCameraCard
