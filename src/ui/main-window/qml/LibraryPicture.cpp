#include "ui/main-window/qml/LibraryPicture.h"

#include "platform/player/FrameItem.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace Surfaces
{

LibraryPicture::LibraryPicture(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void LibraryPicture::setImage(const QImage& image)
{
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    changed_ = true;
    emit imageChanged();
    update();
}

QSGNode* LibraryPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        changed_ = true;
    }
    if (changed_) {
        node->setTexture(window()->createTextureFromImage(image_));
        changed_ = false;
    }
    node->setRect(platform::player::FrameItem::placement(image_.size(), size(), platform::player::FrameItem::FillMode::Fit));
    return node;
}

} // namespace Surfaces
