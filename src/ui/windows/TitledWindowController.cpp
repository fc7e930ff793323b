#include "ui/windows/TitledWindowController.h"

#include "design/qml/KivoDesignModule.h"
#include "ui/windows/AppMenuModel.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

namespace Surfaces
{

TitledWindowController::TitledWindowController(Look look)
    : look_(std::move(look))
{
}

TitledWindowController::~TitledWindowController() = default;

QQmlEngine& TitledWindowController::engine()
{
    static QQmlEngine* shared = [] {
        auto* made = new QQmlEngine(qApp);
        KivoDesignModule::prepare(*made);
        return made;
    }();
    return *shared;
}

QQuickWindow* TitledWindowController::make()
{
    auto* view = new QQuickView(&engine(), nullptr);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    QVariantMap properties { { QStringLiteral("windowTitle"), look_.title } };
    if (look_.carriesMenus)
        properties.insert(QStringLiteral("menuBar"), QVariant::fromValue<QObject*>(new AppMenuBar(view)));
    view->setInitialProperties(properties);
    view->setSource(QUrl(QStringLiteral("qrc:/kivo/windows/PlainWindowView.qml")));
    return view;
}

void TitledWindowController::place(QQuickWindow& window)
{
    if (const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.setPosition(frame.topLeft());
    }
}

void TitledWindowController::present(bool focus)
{
    SurfaceWindowController::present(
        [this]() -> std::unique_ptr<QQuickWindow> {
            std::unique_ptr<QQuickWindow> made(make());
            if (!made)
                return nullptr;
            prepareSurface(*made, SurfaceKind::window);
            made->setTitle(look_.title);
            made->resize(look_.size);
            if (!look_.minimum.isEmpty())
                made->setMinimumSize(look_.minimum);
            place(*made);
            return made;
        },
        focus);
}

} // namespace Surfaces
