#include "ui/update/qml/UpdateViewModule.h"

#include "design/qml/KivoDesignModule.h"
#include "platform/log/Log.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace Surfaces::UpdateViewModule
{

QUrl whatsNewUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/Update/WhatsNewView.qml"));
}

QUrl updateWindowUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/Update/UpdateWindowView.qml"));
}

void prepare(QQmlEngine& engine)
{
    KivoDesignModule::prepare(engine);
}

QQuickItem* create(QQmlEngine& engine, const QUrl& url, QObject& model, QQuickWindow& window)
{
    QQmlComponent component(&engine, url);
    QObject* object
        = component.createWithInitialProperties({ { QStringLiteral("model"), QVariant::fromValue(&model) } });
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        platform::log::write(QStringLiteral("Kivo: the view %1 could not be made: %2")
                                 .arg(url.fileName(), component.errorString().trimmed()));
        return nullptr;
    }
    item->setParentItem(window.contentItem());
    item->setParent(window.contentItem());
    item->setSize(window.contentItem()->size());
    QObject::connect(window.contentItem(), &QQuickItem::widthChanged, item,
        [item, &window] { item->setWidth(window.contentItem()->width()); });
    QObject::connect(window.contentItem(), &QQuickItem::heightChanged, item,
        [item, &window] { item->setHeight(window.contentItem()->height()); });
    item->forceActiveFocus();
    return item;
}

} // namespace Surfaces::UpdateViewModule
