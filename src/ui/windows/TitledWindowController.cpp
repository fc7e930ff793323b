#include "ui/windows/TitledWindowController.h"

#include "design/qml/KivoDesignModule.h"
#include "ui/windows/AppMenuModel.h"

#include <QCloseEvent>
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

bool TitledWindowController::isShown() const { return window_ && window_->isVisible(); }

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
    if (!window_) {
        QQuickWindow* made = make();
        made->setTitle(look_.title);
        made->resize(look_.size);
        if (!look_.minimum.isEmpty())
            made->setMinimumSize(look_.minimum);
        made->installEventFilter(this);
        window_ = made;
        place(*made);
    }
    willShow();
    if (!window_)
        return;
    if (focus) {
        window_->show();
        window_->raise();
        window_->requestActivate();
    } else {
        window_->setFlag(Qt::WindowDoesNotAcceptFocus, true);
        window_->show();
        window_->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
}

void TitledWindowController::close()
{
    // The window's own close machinery is left out, so the close event's road does not
    // run a second time.
    if (window_)
        window_->hide();
    wentAway();
}

bool TitledWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The person's road out: the window manager's close button, or the app's Close Window.
    // The event is never passed on: Qt would destroy the window the controller keeps.
    if (watched == window_ && event->type() == QEvent::Close) {
        if (window_->isVisible()) {
            window_->hide();
            wentAway();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TitledWindowController::wentAway()
{
    didClose();
    emit closed();
}

} // namespace Surfaces
