#include "app/surfaces/RecordPanelWindowController.h"

#include "app/WindowRouter.h"
#include "app/surfaces/MenuBarItemController.h"
#include "platform/log/Log.h"
#include "ui/recording/RecordPanelModel.h"
#include "ui/recording/SelfViewSession.h"
#include "ui/recording/qml/RecordingViews.h"
#include "ui/windows/DesktopWatch.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainterPath>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace Surfaces
{

namespace
{

QQuickItem* viewOf(QQuickWindow* window)
{
    return window ? window->contentItem()->childItems().value(0) : nullptr;
}

// A rounded rectangle as a hard-edged region.
QRegion rounded(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// What the record panel draws, in its window's logical pixels: the hint pill, the bar and
// the coach with its pointer, each at its laid-out place (the show's slide and the
// refusal's shake only pass through).
QRegion panelShape(QQuickItem* view)
{
    QRegion shape;
    auto laidOut = [](QQuickItem* part) {
        QQuickItem* parent = part->parentItem();
        const QRectF rect(part->x(), part->y(), part->width(), part->height());
        return parent ? parent->mapRectToScene(rect) : rect;
    };
    auto part = [view](const char* name) {
        QQuickItem* item = view->findChild<QQuickItem*>(QLatin1String(name));
        return item && item->isVisible() && item->width() > 0 && item->height() > 0 ? item : nullptr;
    };
    if (QQuickItem* hint = part("hintLine"))
        shape += rounded(laidOut(hint), 16);
    if (QQuickItem* bar = part("recordBar"))
        shape += rounded(laidOut(bar), 22);
    if (QQuickItem* coach = part("coach")) {
        const QRectF rect = laidOut(coach);
        shape += rounded(rect, 11);
        // The pointer under it, a square of 12 turned by 45 degrees.
        const double reach = 6 * std::sqrt(2.0);
        const QPointF tip(rect.center().x(), rect.bottom() - 1 + reach);
        shape += QRegion(
            QPolygonF({ QPointF(tip.x() - reach, tip.y() - reach), QPointF(tip.x() + reach, tip.y() - reach), tip })
                .toPolygon());
    }
    return shape;
}

} // namespace

RecordPanelWindowController& RecordPanelWindowController::shared()
{
    static RecordPanelWindowController* controller = new RecordPanelWindowController; // lives as long as the process
    return *controller;
}

QPoint RecordPanelWindowController::placedOrigin(const QRect& visible, const QSize& size)
{
    constexpr int margin = 8;
    // 26 points above the free area's bottom, less a 64-point drop.
    constexpr int belowBottom = 64 - 26;
    int x = visible.x() + (visible.width() - size.width()) / 2;
    x = std::min(x, visible.x() + visible.width() - size.width() - margin);
    x = std::max(x, visible.x() + margin);
    const int y = visible.y() + visible.height() + belowBottom - size.height();
    return { x, y };
}

QPoint RecordPanelWindowController::selfViewOrigin(const QRect& visible)
{
    return { visible.x() + 20, visible.y() + visible.height() - 96 - kSelfViewSize.height() };
}

void RecordPanelWindowController::show(std::optional<QString> tip)
{
    RecordPanelModel& model = RecordPanelModel::shared();
    if (tip) {
        tip_ = *tip;
        model.setTip(tip->isEmpty() ? std::nullopt : tip);
    }
    model.close = [this] { close(); };
    present([this] { return makePanel(); }, true);
    ++presentations_;
    model.addPresentation();
    place();
    placeSelfView();
    placeWindowPicker();
    placeAreaFrame();
    placePhoneCard();
    MenuBarItemController::shared().panelOpen = true;
    MenuBarItemController::shared().refresh();
}

std::unique_ptr<QQuickWindow> RecordPanelWindowController::makePanel()
{
    RecordingViews::prepare(surfaceEngine());
    RecordPanelModel& model = RecordPanelModel::shared();
    auto panel = makeQuickSurface(RecordingViews::url(QStringLiteral("RecordPanelView")).toString(), kSize,
        { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model)) } });
    if (!panel)
        return panel;
    panel->setTitle(QStringLiteral("Kivo"));
    prepareSurface(*panel, SurfaceKind::panel);
    QQuickWindow* window = panel.get();
    if (QQuickItem* view = viewOf(window)) {
        // The window takes the size the view asks for, and follows it.
        auto fit = [window, view] {
            const QSize wanted(qCeil(view->implicitWidth()), qCeil(view->implicitHeight()));
            if (!wanted.isEmpty() && window->size() != wanted)
                window->resize(wanted);
        };
        fit();
        connect(view, &QQuickItem::implicitWidthChanged, this, fit);
        connect(view, &QQuickItem::implicitHeightChanged, this, fit);
        // Without a compositor the clear room the view keeps for its shadows would show
        // black: the window is cut to the hint pill and the bar (and the coach).
        QPointer<QQuickWindow> guarded(window);
        auto reshape = [guarded, view] {
            if (!guarded)
                return;
            const QRegion shape = panelShape(view);
            guarded->setMask(DesktopWatch::shared().compositing() || shape.isEmpty() ? QRegion() : shape);
        };
        connect(window, &QWindow::widthChanged, this, reshape);
        connect(window, &QWindow::heightChanged, this, reshape);
        connect(&DesktopWatch::shared(), &DesktopWatch::compositingChanged, window, reshape);
        for (const char* name : { "hintLine", "recordBar", "coach" })
            if (QQuickItem* part = view->findChild<QQuickItem*>(QLatin1String(name)))
                for (auto change : { &QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                         &QQuickItem::heightChanged, &QQuickItem::visibleChanged })
                    connect(part, change, window, reshape);
        reshape();
        connect(view, SIGNAL(menuRequested(QString, QPointF)), this, SLOT(deliverMenuRequest(QString, QPointF)));
        connect(view, SIGNAL(goLiveRequested()), this, SLOT(deliverGoLive()));
        view->forceActiveFocus();
    }
    // A panel that grows or shrinks is placed again at once.
    connect(window, &QWindow::widthChanged, this, &RecordPanelWindowController::place);
    connect(window, &QWindow::heightChanged, this, &RecordPanelWindowController::place);
    connect(&model, &RecordPanelModel::stateChanged, this, &RecordPanelWindowController::placeSelfView);
    connect(&model, &RecordPanelModel::stateChanged, this, &RecordPanelWindowController::placeWindowPicker);
    connect(&model, &RecordPanelModel::stateChanged, this, &RecordPanelWindowController::placeAreaFrame);
    connect(&model, &RecordPanelModel::stateChanged, this, &RecordPanelWindowController::placePhoneCard);
    connect(&model, &RecordPanelModel::phonePreviewChanged, this, &RecordPanelWindowController::placePhoneCard);
    return panel;
}

void RecordPanelWindowController::deliverMenuRequest(const QString& which, QPointF at)
{
    popMenu(which, at);
}

void RecordPanelWindowController::deliverGoLive()
{
    RecordPanelModel::shared().close();
    WindowRouter::shared().presenter(WindowRouter::Destination::goLive());
}

bool RecordPanelWindowController::menuOpen() const
{
    return (menu_ && menu_->isVisible()) || QApplication::activePopupWidget() != nullptr;
}

void RecordPanelWindowController::popMenu(const QString& which, QPointF at)
{
    RecordPanelModel& model = RecordPanelModel::shared();
    menu_ = std::make_unique<QMenu>();
    QMenu* menu = menu_.get();
    if (which == QLatin1String("windows")) {
        const auto& windows = model.state().windows;
        if (windows.empty())
            menu->addAction(QStringLiteral("No windows to record"))->setEnabled(false);
        for (const WindowChoice& choice : windows) {
            const quint32 id = choice.id;
            // Titles are other programs' text: an ampersand is no mnemonic here.
            QString label = choice.label();
            label.replace(QLatin1Char('&'), QLatin1String("&&"));
            menu->addAction(label, this, [id] { RecordPanelModel::shared().pickWindow(id); });
        }
    } else {
        const bool mic = which == QLatin1String("mic");
        const QStringList names = mic ? model.micMenuNames() : model.camMenuNames();
        for (const QString& name : names) {
            QString label = name;
            label.replace(QLatin1Char('&'), QLatin1String("&&"));
            menu->addAction(label, this, [mic, name] {
                if (mic)
                    RecordPanelModel::shared().pickMic(std::optional(name));
                else
                    RecordPanelModel::shared().pickCamera(std::optional(name));
            });
        }
        menu->addSeparator();
        menu->addAction(mic ? QStringLiteral("No microphone") : QStringLiteral("No camera"), this, [mic] {
            if (mic)
                RecordPanelModel::shared().pickMic(std::optional<QString>());
            else
                RecordPanelModel::shared().pickCamera(std::optional<QString>());
        });
    }
    const QPoint global = window() ? window()->mapToGlobal(at.toPoint()) : at.toPoint();
    menu->popup(global);
}

void RecordPanelWindowController::place()
{
    QQuickWindow* panel = window();
    if (!panel)
        return;
    QScreen* screen = MenuBarItemController::shared().anchorOnScreen().screen;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint origin = placedOrigin(screen->availableGeometry(), panel->size());
    if (panel->position() != origin)
        panel->setPosition(origin);
}

void RecordPanelWindowController::placeSelfView()
{
    RecordPanelModel& model = RecordPanelModel::shared();
    const bool wanted = isShown() && model.state().showsSelfView();
    if (!wanted) {
        if (selfViewPanel_)
            selfViewPanel_->hide();
        return;
    }
    if (!selfViewPanel_) {
        RecordingViews::prepare(surfaceEngine());
        selfViewPanel_ = makeQuickSurface(RecordingViews::url(QStringLiteral("SelfViewBubbleView")).toString(),
            kSelfViewSize, { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model)) } });
        if (!selfViewPanel_)
            return;
        selfViewPanel_->setTitle(QStringLiteral("Kivo"));
        // Override-redirect, so no window manager frame catches the clicks it lets through.
        prepareSurface(*selfViewPanel_, SurfaceKind::overlay, true);
        // Without a compositor only the disc and its label stand on screen.
        QRegion shape(QRect(21, 21, 138, 138), QRegion::Ellipse);
        shape += QRegion(QRect(24, 164, 152, 32));
        followShape(*selfViewPanel_, shape);
    }
    QScreen* screen = window() ? window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        selfViewPanel_->setPosition(selfViewOrigin(screen->availableGeometry()));
    if (!selfViewPanel_->isVisible())
        showSurface(*selfViewPanel_, false);
}

void RecordPanelWindowController::placeWindowPicker()
{
    const RecordPanelState& state = RecordPanelModel::shared().state();
    QScreen* screen = window() ? window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const bool wanted
        = isShown() && state.source == RecordSource::window && !state.hint().isProblem && screen != nullptr;
    if (!wanted) {
        windowPickShownFor_.clear();
        if (windowPick_.isShown()) {
            windowPick_.orderOut();
            windowPick_.setHovered(std::nullopt);
        }
        return;
    }
    // Shown again, with the windows listed anew, whenever the offer or the pick changes.
    QStringList ids;
    std::set<quint32> recordable;
    for (const WindowChoice& choice : state.windows) {
        ids << QString::number(choice.id);
        recordable.insert(choice.id);
    }
    const QString shownFor = ids.join(QLatin1Char(','))
        + QStringLiteral("|%1").arg(state.pickedWindowID ? QString::number(*state.pickedWindowID) : QString());
    if (shownFor == windowPickShownFor_ && windowPick_.isShown())
        return;
    windowPickShownFor_ = shownFor;
    windowPick_.setPicked(state.pickedWindowID);
    QPointer<RecordPanelWindowController> guarded(this);
    windowPick_.onPick = [guarded](quint32 id) {
        if (guarded)
            RecordPanelModel::shared().pickWindow(id);
    };
    windowPick_.reachable = [guarded] {
        std::vector<QWindow*> windows;
        if (guarded) {
            windows.push_back(guarded->window());
            if (guarded->menu_)
                windows.push_back(guarded->menu_->windowHandle());
        }
        return windows;
    };
    windowPick_.show(screen, recordable);
}

QPoint RecordPanelWindowController::phoneCardOrigin(const QRect& screen)
{
    const QSizeF card = PhoneCard::geometry(PhoneCard::Mode::connected).card;
    const int x = int(std::round(screen.x() + screen.width() / 2.0 - card.width() / 2));
    const int y = screen.y() + screen.height() - 160 - int(card.height());
    return { x, y };
}

void RecordPanelWindowController::placePhoneCard()
{
    RecordPanelModel& model = RecordPanelModel::shared();
    const RecordPanelState& state = model.state();
    const bool wanted = isShown() && state.source == RecordSource::iphone && state.iPhoneName.has_value();
    if (!wanted) {
        if (phoneCardPanel_ && phoneCardPanel_->isVisible())
            phoneCardPanel_->hide();
        // The card lets go of the preview at once.
        phoneCard_.clear();
        return;
    }
    phoneCard_.set(
        *state.iPhoneName, PhoneCard::Mode::connected, model.phonePreview() ? model.phonePreview()->stream() : nullptr);
    const QSize size = PhoneCard::geometry(PhoneCard::Mode::connected).card.toSize();
    if (!phoneCardPanel_) {
        RecordingViews::prepare(surfaceEngine());
        phoneCardPanel_
            = makeQuickSurface(RecordingViews::url(QStringLiteral("PhoneCardView")).toString(), kPhoneCardPanelSize,
                { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&phoneCard_)) } });
        if (!phoneCardPanel_)
            return;
        phoneCardPanel_->setTitle(QStringLiteral("Kivo"));
        // It only shows the device: every click goes to what lies beneath.
        prepareSurface(*phoneCardPanel_, SurfaceKind::overlay, true);
        // Without a compositor the card stands cut to its rounded outline, with hard edges.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 20, 20);
        followShape(*phoneCardPanel_, QRegion(outline.toFillPolygon().toPolygon()));
    }
    phoneCardPanel_->resize(size);
    QScreen* screen = window() ? window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    phoneCardPanel_->setPosition(phoneCardOrigin(screen ? screen->geometry() : QRect()));
    if (!phoneCardPanel_->isVisible())
        showSurface(*phoneCardPanel_, false);
}

void RecordPanelWindowController::placeAreaFrame()
{
    const bool wanted = isShown() && RecordPanelModel::shared().state().source == RecordSource::area;
    QScreen* screen = window() ? window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (wanted && screen) {
        // A frame already standing is left where the person put it.
        if (!areaFrame_.isShown())
            areaFrame_.show(screen->geometry(), screen->devicePixelRatio());
        return;
    }
    if (areaFrame_.isShown()) {
        areaFrame_.orderOut();
        RecordPanelModel::shared().setArea(std::nullopt);
    }
}

void RecordPanelWindowController::willShow()
{
    RecordPanelModel& model = RecordPanelModel::shared();
    model.refresh();
    const RecordHint hint = model.state().hint();
    if (hint.isProblem)
        platform::log::write(QStringLiteral("Kivo: the record panel opened with a problem: ") + hint.text);
    isOpen_ = true;
    model.setIsOpen(true);
    model.syncMeter();
    model.syncPhonePreview();
    model.syncSelfView();
    // Every move of the area frame becomes the area Record will capture, in root pixels.
    areaFrame_.onChange = [guarded = QPointer<RecordPanelWindowController>(this)](const QRectF& global) {
        if (guarded)
            RecordPanelModel::shared().setArea(AreaFrameMath::toRootPixels(global, guarded->areaFrame_.scale()));
    };
    if (!escMonitor_) {
        QCoreApplication::instance()->installEventFilter(this);
        escMonitor_ = true;
    }
}

void RecordPanelWindowController::didClose()
{
    if (escMonitor_) {
        QCoreApplication::instance()->removeEventFilter(this);
        escMonitor_ = false;
    }
    isOpen_ = false;
    RecordPanelModel& model = RecordPanelModel::shared();
    model.setIsOpen(false);
    model.syncMeter();
    model.syncPhonePreview();
    model.stopSelfView();
    placeAreaFrame();
    model.setArea(std::nullopt);
    if (selfViewPanel_)
        selfViewPanel_->hide();
    placePhoneCard();
    windowPickShownFor_.clear();
    windowPick_.orderOut();
    windowPick_.setHovered(std::nullopt);
    if (menu_)
        menu_->close();
    MenuBarItemController::shared().panelOpen = false;
    MenuBarItemController::shared().refresh();
}

bool RecordPanelWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Esc anywhere in Kivo while the panel is up closes it; other keys pass on. An open
    // menu (the panel's own or any other) takes its Esc itself and closes alone.
    if (event->type() == QEvent::KeyPress && watched->isWindowType() && isShown()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !menuOpen()) {
        close();
        return true;
    }
    return SurfaceWindowController::eventFilter(watched, event);
}

} // namespace Surfaces
