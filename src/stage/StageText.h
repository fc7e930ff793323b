#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QString>

// Text for the stage's overlays. Sizes are canvas pixels: fonts are measured and
// drawn on 72-dpi images, where one point is one pixel, so the layout does not
// depend on the screen's resolution. Drawing calls QPainter::drawText with a plain
// string: text from a recording is never read as markup.
namespace stage
{

// fontconfig's sans-serif at `pixels` and `weight`.
QFont systemFont(double pixels, QFont::Weight weight);

// Metrics of `font` on the 72-dpi device that overlays draw on.
QFontMetricsF textMetrics(const QFont& font);

// An image of `size` is set to 72 dpi, so text drawn on it matches textMetrics.
void useTextResolution(QImage& image);

// Small pictures drawn once and reused, per thread, under a text key. The cache
// forgets everything once it holds more than `limit` pictures; a stage shows
// only a few at a time.
class PictureCache
{
public:
    explicit PictureCache(qsizetype limit = 64)
        : m_limit(limit)
    {
    }

    template <typename Draw> const QImage& get(const QString& key, Draw&& draw)
    {
        auto it = m_pictures.find(key);
        if (it != m_pictures.end())
            return *it;
        if (m_pictures.size() >= m_limit)
            m_pictures.clear();
        return *m_pictures.insert(key, draw());
    }

private:
    qsizetype m_limit;
    QHash<QString, QImage> m_pictures;
};

// A number in a cache key, the same in every locale.
inline QString keyNumber(double v)
{
    return QString::number(v, 'g', 17);
}

} // namespace stage
