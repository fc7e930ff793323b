#pragma once

#include "live/LiveSession.h"
#include "recording/RecordingController.h"
#include "ui/recording/MenuBarGlyph.h"
#include "ui/recording/MenuBarItemState.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QAction;
class QScreen;
class QSystemTrayIcon;

namespace Surfaces
{

// What a left click on the menu-bar item does.
enum class MenuBarItemClick { record, pauseOrResume, stop, cancel, showLiveBar, whatHappened, nothing };

// Kivo's item in the desktop's tray: its icon shows the recording's state, its tooltip
// what the icon cannot (the clock, the progress, what a click does), a left click
// starts, stops or cancels as the state asks, a middle click pauses or resumes, and its
// menu opens with the state's sentence and clock (an inert line, kept current while the
// menu is open) and carries pause, resume and stop beside opening Kivo, its settings and
// quitting.
// Main thread only.
class MenuBarItemController : public QObject
{
    Q_OBJECT

public:
    static MenuBarItemController& shared();

    // The recording's side of the state, as read from the recording controller.
    struct Recorder {
        RecordingController::Phase phase = RecordingController::Phase::idle();
        bool isPaused = false;
        std::optional<int> countdown;
        bool awaitingPermission = false;
        double elapsed = 0;
        double stagingProgress = 0;
    };

    // The item's state for what the recorder and the live session are doing;
    // `screenGranted` picks the failure's headline.
    static MenuBarItemState deriveState(const Recorder& recorder, const LivePhase& live, bool screenGranted);
    // What a left click at `x` points from the item's left edge does in `state`; a tray
    // that does not tell where it was clicked gives no x, which counts as the wider part.
    static MenuBarItemClick clickFor(const MenuBarItemState& state, std::optional<double> x);
    // Whether the item shows: a person who hid it ("kivo4.showMenuBarItem" false) still
    // sees it whenever something other than idle is going on.
    static bool itemVisible(const MenuBarItemState& state, std::optional<bool> showMenuBarItem);
    // Gives `item` the tooltip `text`. A tooltip already on screen with the item's old text
    // (a tray that shows it in a window of Kivo's own) keeps whatever it was shown with, so
    // it is shown again with the new one: the clock in it stays current while it is read.
    static void setToolTip(QSystemTrayIcon& item, const QString& text);

    // Makes the tray item, once; called at launch.
    void start();

    // The state last shown.
    const MenuBarItemState& state() const { return state_; }
    // Whether the record panel is up; written by the record panel's controller.
    bool panelOpen = false;
    // Recomputes the state and redraws the item.
    void refresh();

    // Where the item sits: its horizontal middle when the tray tells, and its screen, else
    // the primary screen.
    struct Anchor {
        std::optional<double> midX;
        QScreen* screen = nullptr;
    };
    Anchor anchorOnScreen() const;

    // A left click (x as in clickFor) or a left click with Ctrl held, which opens the menu.
    void clicked(std::optional<double> x, bool controlHeld = false);
    void perform(MenuBarItemClick click);
    void openHome();
    void openSettings();

    // The tray item; null before start() or where no tray can exist.
    QSystemTrayIcon* trayIcon() const { return item_.get(); }
    QMenu* menu() const { return menu_.get(); }

    // What the menu's "Quit Kivo" runs; by default the application's quit, which the app
    // holds while a recording must be kept first.
    std::function<void()> quit;

    // The tray's picture of a state (drawn by the menu-bar item's view), at a step of its
    // blink or breathing.
    static QImage glyph(const MenuBarItemState& state, bool panelOpen, int side, MenuBarItem::Motion motion = {});
    // The item's blink and breathing.
    const MenuBarItemMotion& motion() const { return motion_; }

signals:
    void stateChanged();

private:
    MenuBarItemController();
    ~MenuBarItemController() override;
    void scheduleRefresh();
    void disownPress();
    void showMenu();
    void updateMenu();
    void redrawIcon();

    std::unique_ptr<QSystemTrayIcon> item_;
    std::unique_ptr<QMenu> menu_;
    QAction* stateLine_ = nullptr;
    QAction* stateSeparator_ = nullptr;
    QAction* pauseAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* pauseSeparator_ = nullptr;
    MenuBarItemState state_;
    MenuBarItemMotion motion_;
    bool refreshQueued_ = false;
    QElapsedTimer lastPressDisowned_;
};

} // namespace Surfaces
