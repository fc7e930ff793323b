#include "ui/settings/qml/Settings4ViewModule.h"

#include "design/qml/KivoDesignModule.h"
#include "platform/log/Log.h"
#include "ui/settings/Settings4Captions.h"
#include "ui/settings/Settings4General.h"
#include "ui/settings/Settings4Model.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

namespace Surfaces::Settings4ViewModule
{

QUrl url()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/Settings/Settings4View.qml"));
}

void prepare(QQmlEngine& engine)
{
    KivoDesignModule::prepare(engine);
}

QQuickItem* create(QQmlEngine& engine, Settings4Model& model, Settings4General& general, Settings4Captions& captions,
    QQuickWindow& window)
{
    prepare(engine);
    QQmlComponent component(&engine, url());
    QObject* object = component.createWithInitialProperties({
        { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model)) },
        { QStringLiteral("general"), QVariant::fromValue(static_cast<QObject*>(&general)) },
        { QStringLiteral("captions"), QVariant::fromValue(static_cast<QObject*>(&captions)) },
    });
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        platform::log::write(
            QStringLiteral("Kivo: the settings view could not be made: %1").arg(component.errorString().trimmed()));
        return nullptr;
    }
    item->setParentItem(window.contentItem());
    item->setParent(window.contentItem());
    // The window is as high as the shown pane needs, and 520 wide.
    const auto fit = [item, &window] {
        const int height = qMax(1, qCeil(item->implicitHeight()));
        item->setSize(QSizeF(520, height));
        window.setMinimumSize(QSize(520, height));
        window.setMaximumSize(QSize(520, height));
        window.resize(520, height);
    };
    QObject::connect(item, &QQuickItem::implicitHeightChanged, item, fit);
    fit();
    return item;
}

} // namespace Surfaces::Settings4ViewModule
