#include "ui/live/qml/LiveViewModule.h"

#include "design/qml/KivoDesignModule.h"
#include "platform/log/Log.h"
#include "platform/player/FrameItem.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <mutex>

namespace Surfaces::LiveViewModule
{

QUrl url(const QString& view)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/Live/") + view + QStringLiteral(".qml"));
}

void prepare(QQmlEngine& engine)
{
    KivoDesignModule::prepare(engine);
    static std::once_flag registered;
    std::call_once(registered, [] { platform::player::FrameItem::registerQmlType(); });
}

QQuickItem* create(QQmlEngine& engine, const QString& view, const QVariantMap& properties, QQuickWindow& window)
{
    prepare(engine);
    QQmlComponent component(&engine, url(view));
    QObject* object = component.createWithInitialProperties(properties);
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        platform::log::write(
            QStringLiteral("Kivo: the view %1 could not be made: %2").arg(view, component.errorString().trimmed()));
        return nullptr;
    }
    QQuickItem* content = window.contentItem();
    item->setParentItem(content);
    item->setParent(content);
    item->setSize(content->size());
    QObject::connect(content, &QQuickItem::widthChanged, item, [item, content] { item->setWidth(content->width()); });
    QObject::connect(
        content, &QQuickItem::heightChanged, item, [item, content] { item->setHeight(content->height()); });
    item->forceActiveFocus();
    return item;
}

} // namespace Surfaces::LiveViewModule
