#include "design/Kivo4TextMetrics.h"

#include <QFontMetricsF>
#include <QHash>

namespace Kivo4TextMetrics
{

namespace
{
QHash<QString, double>& cache()
{
    static QHash<QString, double> entries;
    return entries;
}
} // namespace

QString cacheKey(const Surfaces::Kivo4Style::TextRole& role)
{
    // QString::number is locale-free, so the key reads the same under any locale.
    return QString::number(role.size, 'g', 17) + QLatin1Char('|') + Surfaces::Kivo4Style::weightName(role.weight)
        + QLatin1Char('|') + QString::number(role.trackingEm, 'g', 17);
}

double lineHeight(const Surfaces::Kivo4Style::TextRole& role, const std::function<double(const QFont&)>& measure)
{
    const QString key = cacheKey(role);
    if (auto it = cache().constFind(key); it != cache().constEnd())
        return *it;
    const double measured = measure(role.font());
    const double height = measured > 0 ? measured : role.size * 1.2;
    cache().insert(key, height);
    return height;
}

double lineHeight(const Surfaces::Kivo4Style::TextRole& role)
{
    return lineHeight(role, [](const QFont& font) {
        const QFontMetricsF metrics(font);
        return metrics.boundingRect(QStringLiteral("Hg")).isEmpty() ? 0.0 : metrics.height();
    });
}

qsizetype cacheSize()
{
    return cache().size();
}

} // namespace Kivo4TextMetrics
