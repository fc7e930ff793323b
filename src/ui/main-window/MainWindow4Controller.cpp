#include "ui/main-window/MainWindow4Controller.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "ui/main-window/qml/MainWindowViewModule.h"
#include "ui/windows/AppMenuModel.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <cstdlib>

namespace Surfaces
{

MainWindow4Controller& MainWindow4Controller::shared()
{
    static MainWindow4Controller* controller = new MainWindow4Controller;
    return *controller;
}

MainWindow4Controller::MainWindow4Controller()
    : TitledWindowController(Look { QStringLiteral("Kivo"), QSize(1216, 760), QSize(980, 640), true })
    , editorPaneUrl(MainWindowViewModule::editorPaneUrl())
{
}

QQuickWindow* MainWindow4Controller::make()
{
    MainWindowViewModule::prepare(engine());
    auto* view = new QQuickView(&engine(), nullptr);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setColor(Qt::black);
    view->setInitialProperties({
        { QStringLiteral("model"), QVariant::fromValue<QObject*>(&model()) },
        { QStringLiteral("windowTitle"), look().title },
        { QStringLiteral("editorPaneUrl"), editorPaneUrl },
        { QStringLiteral("editorToolbarUrl"), MainWindowViewModule::editorToolbarUrl() },
        { QStringLiteral("menuBar"), QVariant::fromValue<QObject*>(new AppMenuBar(view)) },
    });
    view->setSource(MainWindowViewModule::url());
    if (view->status() == QQuickView::Error) {
        QStringList errors;
        for (const QQmlError& error : view->errors())
            errors << error.toString();
        platform::log::write(QStringLiteral("Kivo: the main window's view could not be made: %1").arg(errors.join(u"; ")));
    }
    return view;
}

void MainWindow4Controller::show()
{
    present(true);
    window = surfaceWindow();
}

std::optional<MainWindow4Model::Key> MainWindow4Controller::key(
    int qtKey, Qt::KeyboardModifiers modifiers, bool editingText)
{
    using Key = MainWindow4Model::Key;
    // Caps Lock and the keypad are not modifiers here: only these four count.
    const Qt::KeyboardModifiers held
        = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == (Qt::ShiftModifier | Qt::ControlModifier))
        return qtKey == Qt::Key_Z ? std::optional(Key::redo) : std::nullopt;
    if (held == Qt::ControlModifier)
        return qtKey == Qt::Key_Z ? std::optional(Key::undo) : std::nullopt;
    if (held != Qt::NoModifier || editingText)
        return std::nullopt;
    switch (qtKey) {
    case Qt::Key_Space:
        return Key::playPause;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return Key::deleteSelection;
    case Qt::Key_Escape:
        return Key::escape;
    default:
        return std::nullopt;
    }
}

void MainWindow4Controller::place(QQuickWindow& made)
{
    const std::optional<QString> saved = platform::Defaults::standard().stringValue(kFrameKey);
    const QStringList parts = saved ? saved->split(QLatin1Char(' ')) : QStringList();
    if (parts.size() == 4) {
        int values[4] = {};
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i)
            values[i] = parts[i].toInt(&ok);
        // A saved size below the minimum, or beyond reason, is not taken.
        if (ok && values[2] >= 980 && values[3] >= 640 && values[2] <= 32768 && values[3] <= 32768) {
            setFittedGeometry(made, QRect(values[0], values[1], values[2], values[3]));
            return;
        }
    }
    TitledWindowController::place(made);
}

void MainWindow4Controller::saveFrame()
{
    QQuickWindow* shown = surfaceWindow();
    if (!shown)
        return;
    QRect frame = shown->geometry();
    const QRect asked = askedFrame();
    const QRect placed = placedFrame();
    // A place only fitted to this screen (moved onto it, or shrunk at a larger scale) is
    // not the person's: it never replaces the frame they left, which may fit another
    // launch again. A window they moved but left at the fitted size keeps their size.
    if (!placed.isNull() && placed != asked) {
        constexpr int kRounding = 2; // logical pixels lost to a scale's rounding
        const bool resized = frame.size() != placed.size();
        const bool moved = std::abs(frame.x() - placed.x()) > kRounding || std::abs(frame.y() - placed.y()) > kRounding;
        if (!resized && !moved)
            return;
        if (!resized)
            frame.setSize(asked.size());
    }
    platform::Defaults::standard().set(
        kFrameKey, QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

void MainWindow4Controller::willShow()
{
    model().refresh();
    // The window's events already pass through this controller; the monitor is whether
    // key presses are taken from them.
    monitoring_ = true;
}

void MainWindow4Controller::didClose()
{
    saveFrame();
    model().windowWillClose();
    monitoring_ = false;
}

bool MainWindow4Controller::eventFilter(QObject* watched, QEvent* event)
{
    QQuickWindow* own = surfaceWindow();
    if (monitoring_ && watched == own && event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        const QQuickItem* focus = own->activeFocusItem();
        const bool editingText
            = focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"));
        if (const auto mapped = key(press->key(), press->modifiers(), editingText); mapped && model().handle(*mapped))
            return true;
    }
    return TitledWindowController::eventFilter(watched, event);
}

} // namespace Surfaces
