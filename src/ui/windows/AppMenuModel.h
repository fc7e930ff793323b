#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QWindow;

namespace Surfaces
{

struct AppMenuItem {
    QString title;
    QKeySequence shortcut;
    // What the item does, by name, for the items the menu repair looks for
    // ("performClose", "toggleFullScreen"); empty otherwise.
    QString action;
    std::function<void()> run;
    // Whether the item is in its menu now; always when unset.
    std::function<bool()> present;
    bool separator = false;

    static AppMenuItem separatorItem() { return { .separator = true }; }
    bool isPresent() const { return !present || present(); }
};

struct AppMenu {
    QString title;
    std::vector<AppMenuItem> items;
};

// The app's menus as one model: shown as the main window's menu bar and in the tray's
// menu, since an X11 desktop has no menu bar of its own for an app. Main thread only.
class AppMenuModel : public QObject
{
    Q_OBJECT

public:
    static AppMenuModel& shared();

    const std::vector<AppMenu>& menus() const { return menus_; }
    void setMenus(std::vector<AppMenu> menus);
    // Adds a Close Window and an Enter Full Screen item when the menus lack them.
    void repair();

    // The whole model, one line per item that is there now and not a separator: the menu's
    // title, " ▸ ", the item's title.
    QStringList probeLines() const;

    // Fills `menu` with the items of the menu at `index`, as they are now.
    void fill(QMenu& menu, std::size_t index) const;
    // Fills `menu` with every menu as a submenu.
    void fillAll(QMenu& menu) const;

    // The first top-level menu titled `title`.
    static std::optional<std::size_t> topLevelMenuIndex(const QString& title, const std::vector<AppMenu>& menus);
    // Unless some item already closes with Ctrl+W alone, appends "Close Window" (Ctrl+W) to
    // the File menu, or puts a new File menu holding it second (first when there are no menus).
    static void installCloseMenuItemIfMissing(std::vector<AppMenu>& menus, std::function<void()> run);
    // Where a new View menu goes: just before the Window menu, else at the end.
    static std::size_t viewMenuIndex(const std::vector<AppMenu>& menus);
    // Unless some item already toggles full screen, appends "Enter Full Screen" (F11) to
    // the View menu, or puts a new View menu holding it at viewMenuIndex.
    static void installFullScreenMenuItemIfMissing(std::vector<AppMenu>& menus, std::function<void()> run);

    // What the repaired items do: the focused window closes, or enters or leaves full screen.
    static void closeFocusedWindow();
    static void toggleFocusedWindowFullScreen();

signals:
    void changed();

private:
    std::vector<AppMenu> menus_;
};

// The menu bar a window shows from the model: the menus' titles, each opening a native
// menu, and the items' shortcuts working in that window.
class AppMenuBar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList titles READ titles NOTIFY titlesChanged)

public:
    explicit AppMenuBar(QWindow* window);

    QStringList titles() const;
    // Opens the menu at `index` with its top left at the global point (x, y).
    Q_INVOKABLE void popup(int index, qreal x, qreal y);

    // Runs the item whose shortcut a key press in the window is.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void titlesChanged();

private:
    QWindow* window_;
};

} // namespace Surfaces
