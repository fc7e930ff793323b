#include "stage/StageText.h"

#include <QStringList>

#include <algorithm>

namespace
{

// 72 dots per inch in dots per metre, rounded as QImage keeps it.
constexpr int kDotsPerMetre = 2835;

const QImage& measuringDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        stage::useTextResolution(image);
        return image;
    }();
    return device;
}

} // namespace

namespace stage
{

QFont systemFont(double pixels, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({ QStringLiteral("sans-serif") });
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(std::max(pixels, 0.01));
    font.setWeight(weight);
    font.setKerning(true);
    // Overlays are pictures of their own; hinting would make widths jump with the size.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFontMetricsF textMetrics(const QFont& font)
{
    return QFontMetricsF(font, &measuringDevice());
}

void useTextResolution(QImage& image)
{
    image.setDotsPerMeterX(kDotsPerMetre);
    image.setDotsPerMeterY(kDotsPerMetre);
}

} // namespace stage
