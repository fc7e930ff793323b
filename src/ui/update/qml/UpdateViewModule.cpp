#include "ui/update/qml/UpdateViewModule.h"

#include "design/ThemeStore.h"
#include "design/qml/KivoDesignModule.h"
#include "ui/update/UpdateWindowModel.h"
#include "ui/update/WhatsNewModel.h"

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
    return KivoDesignModule::fillWindow(engine, url, { { QStringLiteral("model"), QVariant::fromValue(&model) } },
        window, QStringLiteral("the view %1").arg(url.fileName()));
}

namespace
{

template <class Model> QQuickWindow* makeWindowFor(QQmlEngine& engine, const QUrl& url, Model& model, QSize size)
{
    auto* window = new QQuickWindow;
    window->resize(size);
    ThemeStore& themes = ThemeStore::shared();
    model.setTheme(Theme::preset(themes.id()));
    // A model outlives its windows: one follower for its whole life, however often its
    // window is made again. (Qt refuses UniqueConnection for a lambda.)
    static const char* const kFollows = "_kivo_followsTheme";
    if (!model.property(kFollows).toBool()) {
        model.setProperty(kFollows, true);
        QObject::connect(
            &themes, &ThemeStore::idChanged, &model, [&model, &themes] { model.setTheme(Theme::preset(themes.id())); });
    }
    themes.style(window);
    create(engine, url, model, *window);
    return window;
}

} // namespace

QQuickWindow* makeWindow(QQmlEngine& engine, WhatsNewModel& model, QSize size)
{
    return makeWindowFor(engine, whatsNewUrl(), model, size);
}

QQuickWindow* makeWindow(QQmlEngine& engine, UpdateWindowModel& model, QSize size)
{
    return makeWindowFor(engine, updateWindowUrl(), model, size);
}

} // namespace Surfaces::UpdateViewModule
