#pragma once

#include "app/surfaces/AreaFrameController.h"
#include "app/surfaces/WindowPickController.h"
#include "ui/recording/PhoneCard.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QMenu>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

namespace Surfaces
{

// The floating record panel: a panel along the bottom of the screen under the tray item,
// that takes Esc without taking the app's windows' place, kept placed as it grows or
// shrinks, and closed by Esc, by its own close or by a second click on the idle tray item.
// It shows the record panel's view on the one panel model, tells the model when it opens
// and closes (the previews run only in between), pops the view's menus as native menus,
// and shows the camera self-view beside it. Main thread only.
class RecordPanelWindowController : public SurfaceWindowController
{
    Q_OBJECT

public:
    // The size before the view has measured itself.
    static constexpr QSize kSize { 820, 140 };
    static constexpr QSize kSelfViewSize { 200, 220 };

    static RecordPanelWindowController& shared();

    // Opens the panel; a tip replaces the one shown, no tip keeps it.
    void show(std::optional<QString> tip = std::nullopt);

    // Where a panel of `size` goes on a screen whose free area is `visible` (y down): centred,
    // kept 8 points inside either edge (the left one wins when both cannot hold), its bottom
    // 38 points below the free area's bottom.
    static QPoint placedOrigin(const QRect& visible, const QSize& size);

    // The panel's one line; empty for none.
    const QString& tip() const { return tip_; }
    // How many times the panel was opened.
    int presentations() const { return presentations_; }
    // Whether the panel is up, as its model knows it.
    bool isOpen() const { return isOpen_; }
    // The self-view's panel; null until it first shows.
    QQuickWindow* selfViewPanel() const { return selfViewPanel_.get(); }
    // Where the self-view's panel goes on a screen whose free area is `visible` (y down):
    // 20 in from the left, its bottom 96 above the free area's bottom.
    static QPoint selfViewOrigin(const QRect& visible);
    // The native menu the view asked for last; null when none is open.
    QMenu* openMenu() const { return menu_.get(); }
    // The window picker shown over the screen while the source is a window.
    WindowPickController& windowPick() { return windowPick_; }
    // The area frame that stands while the panel records an area.
    AreaFrameController& areaFrame() { return areaFrame_; }
    // The card of the plugged-in device while it is the panel's source: its panel (null
    // until it first shows) and the card it shows.
    static constexpr QSize kPhoneCardPanelSize { 433, 353 };
    QQuickWindow* phoneCardPanel() const { return phoneCardPanel_.get(); }
    PhoneCard& phoneCard() { return phoneCard_; }
    // Where the card goes on a screen whose whole frame is `screen` (y down): centred across,
    // its bottom 160 above the screen's bottom.
    static QPoint phoneCardOrigin(const QRect& screen);

private slots:
    void deliverMenuRequest(const QString& which, QPointF at);
    void deliverGoLive();

protected:
    void willShow() override;
    void didClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecordPanelWindowController() = default;
    void place();
    void placeSelfView();
    void placeWindowPicker();
    void placePhoneCard();
    void popMenu(const QString& which, QPointF at);
    bool menuOpen() const;
    std::unique_ptr<QQuickWindow> makePanel();
    void placeAreaFrame();

    QString tip_;
    int presentations_ = 0;
    bool isOpen_ = false;
    bool escMonitor_ = false;
    std::unique_ptr<QQuickWindow> selfViewPanel_;
    std::unique_ptr<QMenu> menu_;
    WindowPickController windowPick_;
    QString windowPickShownFor_; // what the picker was last shown for; empty when hidden
    AreaFrameController areaFrame_;
    PhoneCard phoneCard_;
    std::unique_ptr<QQuickWindow> phoneCardPanel_;
};

} // namespace Surfaces
