#include "ui/windows/AlertWindow.h"

#include "design/qml/KivoDesignModule.h"
#include "ui/windows/SurfaceWindowController.h"
#include "ui/windows/TitledWindowController.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtMath>

#include <memory>
#include <optional>

namespace Surfaces
{

AlertModel::AlertModel(AlertContent content, QObject* parent)
    : QObject(parent)
    , content_(std::move(content))
{
    if (content_.buttons.isEmpty())
        content_.buttons << QStringLiteral("OK");
}

int AlertModel::defaultButton() const
{
    return qBound(0, content_.defaultButton, int(content_.buttons.size()) - 1);
}

int AlertModel::cancelButton() const
{
    const int last = int(content_.buttons.size()) - 1;
    return content_.cancelButton < 0 || content_.cancelButton > last ? last : content_.cancelButton;
}

void AlertModel::press(int index)
{
    if (index >= 0 && index < content_.buttons.size())
        emit pressed(index);
}

namespace AlertWindow
{

namespace
{

QList<QPointer<QQuickWindow>>& windowsUp()
{
    static QList<QPointer<QQuickWindow>> up;
    return up;
}

std::function<void(QQuickWindow&)>& observerSlot()
{
    static std::function<void(QQuickWindow&)> observer;
    return observer;
}

// A close from the window manager answers the cancel button; the event stops here so
// that the window is torn down by its owner, not by Qt under the running loop.
class CloseAsCancel : public QObject
{
public:
    CloseAsCancel(AlertModel& model)
        : model_(model)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            model_.press(model_.cancelButton());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AlertModel& model_;
};

// The window the alert belongs to: the one of Kivo's titled windows the person is in.
QWindow* owner()
{
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus && surfaceKind(*focus) == SurfaceKind::window && !focus->flags().testFlag(Qt::Dialog))
        return focus;
    return nullptr;
}

void centre(QQuickWindow& window, const QWindow* over)
{
    QRect area;
    if (over && over->isVisible())
        area = over->geometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    QRect frame(QPoint(), window.size());
    frame.moveCenter(area.center());
    // An alert over a window sits in its upper part, where the eye already is.
    if (over && over->isVisible())
        frame.moveTop(area.top() + qMax(0, (area.height() - frame.height()) / 3));
    window.setPosition(frame.topLeft());
}

} // namespace

int run(AlertContent content)
{
    AlertModel model(std::move(content));
    std::optional<int> answer;
    QEventLoop loop;
    QObject::connect(&model, &AlertModel::pressed, &loop, [&](int index) {
        if (!answer)
            answer = index;
        loop.quit();
    });

    auto window = std::make_unique<QQuickWindow>();
    window->setFlags(Qt::Dialog);
    window->setModality(Qt::ApplicationModal);
    window->setTitle(model.message());
    QWindow* over = owner();
    if (over)
        window->setTransientParent(over);
    window->resize(440, 160);
    QQuickItem* view = KivoDesignModule::fillWindow(TitledWindowController::engine(),
        QUrl(KivoDesignModule::url(QStringLiteral("KivoAlert"))),
        { { QStringLiteral("alert"), QVariant::fromValue<QObject*>(&model) } }, *window,
        QStringLiteral("the alert \"%1\"").arg(model.message()));
    if (!view)
        return model.cancelButton();
    const QSize size(qCeil(view->implicitWidth()), qCeil(view->implicitHeight()));
    window->resize(size);
    window->setMinimumSize(size);
    window->setMaximumSize(size);
    centre(*window, over);

    CloseAsCancel closeAsCancel(model);
    window->installEventFilter(&closeAsCancel);
    windowsUp().append(window.get());
    window->show();
    window->raise();
    window->requestActivate();
    if (observerSlot())
        observerSlot()(*window);
    // The app ending quits every running loop: that is no press, and answers as a cancel.
    if (!answer)
        loop.exec();
    windowsUp().removeAll(window.get());
    window->removeEventFilter(&closeAsCancel);
    window->hide();
    return answer.value_or(model.cancelButton());
}

QList<QQuickWindow*> shown()
{
    QList<QQuickWindow*> windows;
    for (const QPointer<QQuickWindow>& window : windowsUp())
        if (window)
            windows << window.data();
    return windows;
}

void setShownObserver(std::function<void(QQuickWindow&)> observer)
{
    observerSlot() = std::move(observer);
}

} // namespace AlertWindow

} // namespace Surfaces
