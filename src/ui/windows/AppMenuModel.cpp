#include "ui/windows/AppMenuModel.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QKeyEvent>
#include <QWindow>

namespace Surfaces
{

namespace
{

const QString kPerformClose = QStringLiteral("performClose");
const QString kToggleFullScreen = QStringLiteral("toggleFullScreen");

// Appends `item` to `menu`, after a separator unless the menu is empty or ends in one.
void appendSeparated(AppMenu& menu, AppMenuItem item)
{
    if (!menu.items.empty() && !menu.items.back().separator)
        menu.items.push_back(AppMenuItem::separatorItem());
    menu.items.push_back(std::move(item));
}

bool anyItem(const std::vector<AppMenu>& menus, const std::function<bool(const AppMenuItem&)>& test)
{
    for (const AppMenu& menu : menus)
        for (const AppMenuItem& item : menu.items)
            if (!item.separator && test(item))
                return true;
    return false;
}

} // namespace

AppMenuModel& AppMenuModel::shared()
{
    static AppMenuModel* model = new AppMenuModel;
    return *model;
}

void AppMenuModel::setMenus(std::vector<AppMenu> menus)
{
    menus_ = std::move(menus);
    emit changed();
}

void AppMenuModel::repair()
{
    const std::size_t before = menus_.size();
    std::size_t itemsBefore = 0;
    for (const AppMenu& menu : menus_)
        itemsBefore += menu.items.size();
    installCloseMenuItemIfMissing(menus_, &AppMenuModel::closeFocusedWindow);
    installFullScreenMenuItemIfMissing(menus_, &AppMenuModel::toggleFocusedWindowFullScreen);
    std::size_t itemsAfter = 0;
    for (const AppMenu& menu : menus_)
        itemsAfter += menu.items.size();
    if (menus_.size() != before || itemsAfter != itemsBefore)
        emit changed();
}

std::optional<std::size_t> AppMenuModel::topLevelMenuIndex(const QString& title, const std::vector<AppMenu>& menus)
{
    for (std::size_t i = 0; i < menus.size(); ++i)
        if (menus[i].title == title)
            return i;
    return std::nullopt;
}

void AppMenuModel::installCloseMenuItemIfMissing(std::vector<AppMenu>& menus, std::function<void()> run)
{
    // Ctrl+W alone: Ctrl+Alt+W is another shortcut and does not count.
    const QKeySequence closeKey(Qt::ControlModifier | Qt::Key_W);
    if (anyItem(menus, [&](const AppMenuItem& item) { return item.shortcut == closeKey; }))
        return;
    AppMenuItem item { QStringLiteral("Close Window"), closeKey, kPerformClose, std::move(run) };
    if (const auto file = topLevelMenuIndex(QStringLiteral("File"), menus)) {
        appendSeparated(menus[*file], std::move(item));
        return;
    }
    AppMenu file { QStringLiteral("File"), {} };
    file.items.push_back(std::move(item));
    menus.insert(menus.begin() + (menus.empty() ? 0 : 1), std::move(file));
}

std::size_t AppMenuModel::viewMenuIndex(const std::vector<AppMenu>& menus)
{
    return topLevelMenuIndex(QStringLiteral("Window"), menus).value_or(menus.size());
}

void AppMenuModel::installFullScreenMenuItemIfMissing(std::vector<AppMenu>& menus, std::function<void()> run)
{
    if (anyItem(menus, [](const AppMenuItem& item) { return item.action == kToggleFullScreen; }))
        return;
    AppMenuItem item { QStringLiteral("Enter Full Screen"), QKeySequence(Qt::Key_F11), kToggleFullScreen,
        std::move(run) };
    if (const auto view = topLevelMenuIndex(QStringLiteral("View"), menus)) {
        appendSeparated(menus[*view], std::move(item));
        return;
    }
    AppMenu view { QStringLiteral("View"), {} };
    view.items.push_back(std::move(item));
    menus.insert(menus.begin() + std::ptrdiff_t(viewMenuIndex(menus)), std::move(view));
}

void AppMenuModel::closeFocusedWindow()
{
    if (QWindow* window = QGuiApplication::focusWindow())
        window->close();
}

void AppMenuModel::toggleFocusedWindowFullScreen()
{
    if (QWindow* window = QGuiApplication::focusWindow())
        window->setWindowStates(window->windowStates() ^ Qt::WindowFullScreen);
}

QStringList AppMenuModel::probeLines() const
{
    QStringList lines;
    for (const AppMenu& menu : menus_)
        for (const AppMenuItem& item : menu.items)
            if (!item.separator && item.isPresent())
                lines << menu.title + QStringLiteral(" ▸ ") + item.title;
    return lines;
}

void AppMenuModel::fill(QMenu& menu, std::size_t index) const
{
    if (index >= menus_.size())
        return;
    bool separatorDue = false;
    for (const AppMenuItem& item : menus_[index].items) {
        if (item.separator) {
            separatorDue = !menu.isEmpty();
            continue;
        }
        if (!item.isPresent())
            continue;
        if (separatorDue)
            menu.addSeparator();
        separatorDue = false;
        QAction* action = menu.addAction(item.title);
        action->setShortcut(item.shortcut);
        if (item.run)
            QObject::connect(action, &QAction::triggered, action, [run = item.run] { run(); });
    }
}

void AppMenuModel::fillAll(QMenu& menu) const
{
    for (std::size_t i = 0; i < menus_.size(); ++i)
        fill(*menu.addMenu(menus_[i].title), i);
}

AppMenuBar::AppMenuBar(QWindow* window)
    : QObject(window)
    , window_(window)
{
    connect(&AppMenuModel::shared(), &AppMenuModel::changed, this, &AppMenuBar::titlesChanged);
    // Qt's own shortcuts only follow widget windows under a QApplication: the keys are
    // matched here, after the window's own handling had its turn.
    window->installEventFilter(this);
}

bool AppMenuBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_ || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* press = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers held
        = press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QKeyCombination pressed(held, Qt::Key(press->key()));
    for (const AppMenu& menu : AppMenuModel::shared().menus())
        for (const AppMenuItem& item : menu.items)
            if (!item.separator && item.run && item.shortcut.count() == 1 && item.shortcut[0] == pressed
                && item.isPresent()) {
                // The item may close or replace the window: run it once the event is done.
                QMetaObject::invokeMethod(this, [run = item.run] { run(); }, Qt::QueuedConnection);
                return true;
            }
    return QObject::eventFilter(watched, event);
}

QStringList AppMenuBar::titles() const
{
    QStringList titles;
    for (const AppMenu& menu : AppMenuModel::shared().menus())
        titles << menu.title;
    return titles;
}

void AppMenuBar::popup(int index, qreal x, qreal y)
{
    if (index < 0)
        return;
    // Built afresh each time, so items that come and go (the update's install) are current.
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AppMenuModel::shared().fill(*menu, std::size_t(index));
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(QPoint(qRound(x), qRound(y)));
}

} // namespace Surfaces
