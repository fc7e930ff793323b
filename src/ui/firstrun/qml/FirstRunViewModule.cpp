#include "ui/firstrun/qml/FirstRunViewModule.h"

#include "design/qml/KivoDesignModule.h"
#include "platform/log/Log.h"
#include "ui/firstrun/FirstRunModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace Surfaces::FirstRunViewModule
{

QUrl url()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/FirstRun/FirstRunView.qml"));
}

void prepare(QQmlEngine& engine)
{
    KivoDesignModule::prepare(engine);
}

QQuickItem* create(QQmlEngine& engine, FirstRunModel& model, QQuickWindow& window)
{
    QQmlComponent component(&engine, url());
    QObject* object = component.createWithInitialProperties(
        { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model)) } });
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        platform::log::write(
            QStringLiteral("Kivo: the first run's view could not be made: %1").arg(component.errorString().trimmed()));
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

} // namespace Surfaces::FirstRunViewModule
