#include "app/surfaces/MenuBarItemController.h"

#include "ui/recording/MenuBarGlyph.h"

#include "app/WindowRouter.h"
#include "app/surfaces/RecordPanelWindowController.h"
#include "capture/CursorRecorder.h"
#include "design/Kivo4Style.h"
#include "platform/defaults/Defaults.h"
#include "platform/permissions/Permissions.h"
#include "recording/FailureAdvice.h"
#include "recording/FailureAlert.h"
#include "ui/recording/MenuBarGlyph.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace Surfaces
{

namespace
{
const QString kShowMenuBarItem = QStringLiteral("kivo4.showMenuBarItem");
constexpr double kPauseSegment = 24; // points from the left edge that pause or resume

bool screenGranted()
{
    return platform::permissions::screenRecording() == platform::permissions::Status::granted;
}
} // namespace

MenuBarItemController& MenuBarItemController::shared()
{
    static MenuBarItemController* controller = new MenuBarItemController; // lives as long as the process
    return *controller;
}

MenuBarItemController::MenuBarItemController()
    : quit([] { QCoreApplication::quit(); })
{
    connect(&motion_, &MenuBarItemMotion::changed, this, &MenuBarItemController::redrawIcon);
}

MenuBarItemController::~MenuBarItemController() = default;

MenuBarItemState MenuBarItemController::deriveState(const Recorder& r, const LivePhase& live, bool granted)
{
    using Kind = RecordingController::Phase::Kind;
    switch (r.phase.kind()) {
    case Kind::starting:
        // Linux asks no permission prompt, so starting has no waiting to show.
        return r.countdown ? MenuBarItemState::countdownState(*r.countdown) : MenuBarItemState::startingState();
    case Kind::rolling:
        return r.isPaused ? MenuBarItemState::pausedState(r.elapsed) : MenuBarItemState::recordingState(r.elapsed);
    case Kind::staging:
        return MenuBarItemState::finishingState(r.stagingProgress);
    case Kind::failed:
        return MenuBarItemState::failedState(
            r.phase.failure() ? FailureAdvice::advice(*r.phase.failure(), granted).headline : QString());
    case Kind::idle:
        return live.kind() == LivePhase::Kind::off ? MenuBarItemState::idleState() : MenuBarItemState::liveState();
    }
    return MenuBarItemState::idleState();
}

MenuBarItemClick MenuBarItemController::clickFor(const MenuBarItemState& state, std::optional<double> x)
{
    using Kind = MenuBarItemState::Kind;
    switch (state.kind) {
    case Kind::countdown:
    case Kind::starting:
        return MenuBarItemClick::cancel;
    case Kind::recording:
    case Kind::paused:
        return x && *x < kPauseSegment ? MenuBarItemClick::pauseOrResume : MenuBarItemClick::stop;
    case Kind::finishing:
        return MenuBarItemClick::nothing;
    case Kind::failed:
        return MenuBarItemClick::whatHappened;
    case Kind::idle:
        return MenuBarItemClick::record;
    case Kind::live:
        return MenuBarItemClick::showLiveBar;
    }
    return MenuBarItemClick::nothing;
}

bool MenuBarItemController::itemVisible(const MenuBarItemState& state, std::optional<bool> showMenuBarItem)
{
    return !(showMenuBarItem == false && state.kind == MenuBarItemState::Kind::idle);
}

void MenuBarItemController::start()
{
    if (item_)
        return;
    item_ = std::make_unique<QSystemTrayIcon>();
    menu_ = std::make_unique<QMenu>();
    stateLine_ = menu_->addAction(QString());
    stateLine_->setEnabled(false);
    stateSeparator_ = menu_->addSeparator();
    pauseAction_ = menu_->addAction(QStringLiteral("Pause"), this, [this] { perform(MenuBarItemClick::pauseOrResume); });
    stopAction_ = menu_->addAction(QStringLiteral("Stop"), this, [this] { perform(MenuBarItemClick::stop); });
    pauseSeparator_ = menu_->addSeparator();
    menu_->addAction(QStringLiteral("Open Kivo"), this, &MenuBarItemController::openHome);
    QAction* settings = menu_->addAction(QStringLiteral("Settings…"), this, &MenuBarItemController::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu_->addSeparator();
    QAction* quitAction = menu_->addAction(QStringLiteral("Quit Kivo"), this, [this] {
        if (quit)
            quit();
    });
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    item_->setContextMenu(menu_.get());

    // The desktop's tray host draws the item and its menu in windows of its own, so
    // the recording saw the press as a click of the person's: it is Kivo's control.
    // The press that opens the menu too: a host that draws the menu itself only asks for it.
    connect(menu_.get(), &QMenu::triggered, this, [] { CursorRecorder::disownTrayClicks(); });
    connect(menu_.get(), &QMenu::aboutToShow, this, &MenuBarItemController::disownPress);
    connect(item_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        disownPress();
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            clicked(std::nullopt, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
            break;
        case QSystemTrayIcon::MiddleClick:
            // A tray does not say where on the item it was clicked: the middle button is
            // the pause segment's stand-in.
            clicked(0.0);
            break;
        default:
            break;
        }
    });

    // Each refresh runs once the change has landed, however many signals one change sends.
    RecordingController& recorder = RecordingController::shared();
    for (auto signal : { &RecordingController::phaseChanged, &RecordingController::countdownChanged,
             &RecordingController::elapsedChanged, &RecordingController::awaitingPermissionChanged,
             &RecordingController::stagingProgressChanged, &RecordingController::isPausedChanged })
        connect(&recorder, signal, this, &MenuBarItemController::scheduleRefresh);
    connect(&LiveSession::shared(), &LiveSession::changed, this, &MenuBarItemController::scheduleRefresh);
    connect(&platform::Defaults::standard(), &platform::Defaults::changed, this,
        &MenuBarItemController::scheduleRefresh);
    refresh();
}

void MenuBarItemController::disownPress()
{
    // One press may reach Kivo twice (a right click's activation and the menu it opens):
    // it is taken back once, not together with a click of the person's before it.
    constexpr qint64 kOnePressMs = 400;
    if (lastPressDisowned_.isValid() && lastPressDisowned_.elapsed() < kOnePressMs)
        return;
    lastPressDisowned_.start();
    CursorRecorder::disownTrayClicks();
}

void MenuBarItemController::scheduleRefresh()
{
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refresh();
    });
}

void MenuBarItemController::refresh()
{
    const RecordingController& r = RecordingController::shared();
    const Recorder recorder { r.phase(), r.isPaused(), r.countdown(), r.awaitingPermission(), r.elapsed(),
        r.stagingProgress() };
    const MenuBarItemState next = deriveState(recorder, LiveSession::shared().phase(),
        r.phase().kind() == RecordingController::Phase::Kind::failed && screenGranted());
    const bool changed = !(next == state_);
    state_ = next;
    motion_.follow(state_);
    if (item_) {
        // The icon goes first: a tray item shown without one registers blank.
        redrawIcon();
        setToolTip(*item_, state_.accessibilityLabel());
        updateMenu();
        item_->setVisible(itemVisible(state_, platform::Defaults::standard().boolValue(kShowMenuBarItem)));
    }
    if (changed)
        emit stateChanged();
}

void MenuBarItemController::setToolTip(QSystemTrayIcon& item, const QString& text)
{
    const QString was = item.toolTip();
    if (was == text)
        return;
    item.setToolTip(text);
    if (QToolTip::isVisible() && QToolTip::text() == was)
        QToolTip::showText(QCursor::pos(), text);
}

void MenuBarItemController::redrawIcon()
{
    if (!item_)
        return;
    QIcon icon;
    for (int side : { 22, 44 })
        icon.addPixmap(QPixmap::fromImage(glyph(state_, panelOpen, side, motion_.motion())));
    item_->setIcon(icon);
}

void MenuBarItemController::updateMenu()
{
    const bool rolling = state_.kind == MenuBarItemState::Kind::recording
        || state_.kind == MenuBarItemState::Kind::paused;
    pauseAction_->setText(
        state_.kind == MenuBarItemState::Kind::paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pauseAction_->setVisible(rolling);
    stopAction_->setVisible(rolling);
    pauseSeparator_->setVisible(rolling);
    // The sentence carries the clock; the tray redraws the line as it changes, also
    // while the menu is open.
    const bool told = state_.kind != MenuBarItemState::Kind::idle;
    // A failure's headline is text from elsewhere: an ampersand in it is no shortcut.
    stateLine_->setText(told ? QString(state_.accessibilityLabel()).replace(u'&', QStringLiteral("&&")) : QString());
    stateLine_->setVisible(told);
    stateSeparator_->setVisible(told);
}

MenuBarItemController::Anchor MenuBarItemController::anchorOnScreen() const
{
    if (item_ && item_->isVisible()) {
        const QRect geometry = item_->geometry();
        if (geometry.isValid()) {
            QScreen* screen = QGuiApplication::screenAt(geometry.center());
            return { geometry.x() + geometry.width() / 2.0, screen ? screen : QGuiApplication::primaryScreen() };
        }
    }
    return { std::nullopt, QGuiApplication::primaryScreen() };
}

void MenuBarItemController::clicked(std::optional<double> x, bool controlHeld)
{
    if (controlHeld) {
        showMenu();
        return;
    }
    perform(clickFor(state_, x));
}

void MenuBarItemController::showMenu()
{
    if (menu_)
        menu_->popup(QCursor::pos());
}

void MenuBarItemController::perform(MenuBarItemClick click)
{
    RecordingController& r = RecordingController::shared();
    switch (click) {
    case MenuBarItemClick::record:
        if (RecordPanelWindowController::shared().isShown())
            RecordPanelWindowController::shared().close();
        else
            WindowRouter::shared().presenter(WindowRouter::Destination::recordPanel());
        break;
    case MenuBarItemClick::pauseOrResume:
        r.togglePause();
        break;
    case MenuBarItemClick::stop:
        if (r.phase().kind() == RecordingController::Phase::Kind::rolling)
            r.finishRolling(std::nullopt);
        break;
    case MenuBarItemClick::cancel:
        r.cancelStart();
        break;
    case MenuBarItemClick::showLiveBar:
        WindowRouter::shared().presenter(WindowRouter::Destination::liveBar());
        break;
    case MenuBarItemClick::whatHappened:
        // The phase may have moved on since the item was drawn.
        if (const auto failure = r.phase().failure())
            FailureAlert::show(*failure, r, screenGranted());
        break;
    case MenuBarItemClick::nothing:
        break;
    }
}

void MenuBarItemController::openHome() { WindowRouter::shared().presenter(WindowRouter::Destination::home()); }

void MenuBarItemController::openSettings()
{
    WindowRouter::shared().presenter(WindowRouter::Destination::settings());
}

QImage MenuBarItemController::glyph(const MenuBarItemState& state, bool panelOpen, int side, MenuBarItem::Motion motion)
{
    return MenuBarItem::trayIcon(state, panelOpen, side, Kivo4Style::Palette::ink(), motion);
}

} // namespace Surfaces
