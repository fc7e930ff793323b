#include "ui/main-window/qml/LibraryShadow.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <cmath>
#include <vector>

namespace Surfaces
{

namespace
{

struct Key {
    QSize size;
    qreal radius;
    QRgb color;
    qreal offsetY;
    qreal blur;
    int margin;
    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& key, size_t seed = 0)
{
    return qHashMulti(
        seed, key.size.width(), key.size.height(), key.radius, key.color, key.offsetY, key.blur, key.margin);
}

// Each window's textures, made on its render thread and dropped with its scene graph.
struct WindowTextures {
    QHash<Key, QSGTexture*> textures;
};
QHash<QQuickWindow*, WindowTextures*>& windows()
{
    static QHash<QQuickWindow*, WindowTextures*> all;
    return all;
}

QSGTexture* textureFor(QQuickWindow* window, const Key& key)
{
    WindowTextures*& made = windows()[window];
    if (!made) {
        made = new WindowTextures;
        const auto drop = [window] {
            if (WindowTextures* gone = windows().take(window)) {
                qDeleteAll(gone->textures);
                delete gone;
            }
        };
        QObject::connect(window, &QQuickWindow::sceneGraphInvalidated, window, drop, Qt::DirectConnection);
        QObject::connect(window, &QObject::destroyed, window, drop, Qt::DirectConnection);
    }
    QSGTexture*& texture = made->textures[key];
    if (!texture) {
        QImage image
            = LibraryShadow::draw(key.size, key.radius, QColor::fromRgba(key.color), key.offsetY, key.blur, key.margin);
        texture = window->createTextureFromImage(image);
        texture->setFiltering(QSGTexture::Linear);
    }
    return texture;
}

// The blur's weights: a Gaussian of the deviation the design's blur effect takes for
// the radius, over as many pixels either side as it samples.
std::vector<float> weights(qreal radius)
{
    const int reach = std::max(0, int(std::floor(radius)));
    const double deviation = (radius + 1.0) / 3.3333;
    std::vector<float> out(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double w = deviation > 0 ? std::exp(-double(i * i) / (2 * deviation * deviation)) : (i == 0 ? 1 : 0);
        out[size_t(i + reach)] = float(w);
        sum += w;
    }
    for (float& w : out)
        w = float(w / sum);
    return out;
}

} // namespace

LibraryShadow::LibraryShadow(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    connect(this, &LibraryShadow::lookChanged, this, [this] {
        changed_ = true;
        update();
    });
}

qreal LibraryShadow::margin() const
{
    return std::ceil(std::abs(offsetY_) + std::max<qreal>(blur_, 0)) + 2;
}

QImage LibraryShadow::draw(QSize size, qreal radius, const QColor& color, qreal offsetY, qreal blur, int margin)
{
    const int width = size.width() + 2 * margin;
    const int height = size.height() + 2 * margin;
    // The shape's coverage, then blurred across and down.
    QImage shape(width, height, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin + std::round(offsetY)), QSizeF(size)), radius, radius);
        painter.fillPath(path, Qt::black);
    }
    const std::vector<float> w = weights(blur);
    const int reach = int(w.size() / 2);
    std::vector<float> across(size_t(width) * size_t(height), 0.f);
    for (int y = 0; y < height; ++y) {
        const uchar* row = shape.constScanLine(y);
        float* out = &across[size_t(y) * size_t(width)];
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int at = x + k;
                if (at >= 0 && at < width)
                    sum += w[size_t(k + reach)] * row[at];
            }
            out[x] = sum;
        }
    }
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    const QRgb premultiplied = qPremultiply(color.rgba());
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int at = y + k;
                if (at >= 0 && at < height)
                    sum += w[size_t(k + reach)] * across[size_t(at) * size_t(width) + size_t(x)];
            }
            const float coverage = std::clamp(sum / 255.f, 0.f, 1.f);
            const auto part = [&](int channel) { return int(std::lround(channel * coverage)); };
            out[x] = qRgba(part(qRed(premultiplied)), part(qGreen(premultiplied)), part(qBlue(premultiplied)),
                part(qAlpha(premultiplied)));
        }
    }
    return shadow;
}

QSGNode* LibraryShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    if (width() <= 0 || height() <= 0 || color_.alpha() == 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(false);
        node->setFiltering(QSGTexture::Linear);
        changed_ = true;
    }
    const qreal scale = window()->effectiveDevicePixelRatio();
    const qreal around = margin();
    if (changed_) {
        const Key key { QSize(qCeil(width() * scale), qCeil(height() * scale)), radius_ * scale, color_.rgba(),
            offsetY_ * scale, blur_ * scale, int(std::ceil(around * scale)) };
        node->setTexture(textureFor(window(), key));
        changed_ = false;
    }
    const qreal drawnMargin = std::ceil(around * scale) / scale;
    node->setRect(QRectF(-drawnMargin, -drawnMargin, qCeil(width() * scale) / scale + 2 * drawnMargin,
        qCeil(height() * scale) / scale + 2 * drawnMargin));
    return node;
}

void LibraryShadow::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) {
        changed_ = true;
        update();
    }
}

} // namespace Surfaces
