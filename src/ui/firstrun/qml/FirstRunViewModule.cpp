#include "ui/firstrun/qml/FirstRunViewModule.h"

#include "design/qml/KivoDesignModule.h"
#include "ui/firstrun/FirstRunModel.h"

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
    return KivoDesignModule::fillWindow(engine, url(),
        { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model)) } }, window,
        QStringLiteral("the first run's view"));
}

} // namespace Surfaces::FirstRunViewModule
