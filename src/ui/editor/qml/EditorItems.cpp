#include "ui/editor/qml/EditorItems.h"

#include "design/PrototypeSpring.h"
#include "ui/editor/BackdropArt.h"
#include "ui/editor/EditorControls.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

using namespace Surfaces;

BackdropSwatchArt::BackdropSwatchArt(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BackdropSwatchArt::setBackdrop(const QString& backdrop)
{
    if (backdrop == backdrop_)
        return;
    backdrop_ = backdrop;
    loadWallpaper();
    emit changed();
    update();
}

void BackdropSwatchArt::setWallpaperPath(const QString& path)
{
    if (path == wallpaperPath_)
        return;
    wallpaperPath_ = path;
    loadWallpaper();
    emit changed();
}

void BackdropSwatchArt::loadWallpaper()
{
    // A loaded picture stays for the swatch's life; a failed load is tried again the
    // next time the backdrop or the path is set.
    if (backdrop_ != rawValue(KivoLook::Backdrop::desk) || !wallpaper_.isNull() || wallpaperPath_.isEmpty())
        return;
    const quint64 request = ++request_;
    QPointer<BackdropSwatchArt> self(this);
    BackdropArt::deskThumbnail(wallpaperPath_).then(this, [self, request](const QImage& image) {
        if (!self || request != self->request_ || image.isNull())
            return;
        self->wallpaper_ = image;
        emit self->changed();
        self->update();
    });
}

void BackdropSwatchArt::paint(QPainter* painter)
{
    const QSizeF size(width(), height());
    if (size.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(QPointF(0, 0), size));
    painter->setClipPath(circle);
    const auto backdrop = lookBackdropFromRawValue(backdrop_).value_or(KivoLook::Backdrop::dawn);
    if (backdrop == KivoLook::Backdrop::desk && !wallpaper_.isNull())
        BackdropArt::paintLayer(*painter, QRectF(QPointF(0, 0), size), backdrop, wallpaper_);
    else
        BackdropArt::paintSwatch(*painter, size, backdrop);
}

PlayPauseGlyph::PlayPauseGlyph(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PlayPauseGlyph::setT(qreal t)
{
    if (t == t_)
        return;
    t_ = t;
    emit changed();
    update();
}

void PlayPauseGlyph::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit changed();
    update();
}

void PlayPauseGlyph::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = PlayPauseShape::path(QRectF(0, 0, width(), height()), t_);
    painter->fillPath(path, color_);
    QPen pen(color_, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    painter->strokePath(path, pen);
}

QVariantMap EditorSprings::spring(double response, double dampingFraction) const
{
    return DampedSpring { response, dampingFraction }.qmlEasing();
}
