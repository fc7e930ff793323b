#pragma once

#include "ui/windows/SurfaceWindowController.h"

#include <QPoint>
#include <QRect>
#include <QString>

namespace Surfaces
{

// The floating record panel: a panel along the bottom of the screen under the tray item,
// that takes Esc without taking the app's windows' place, kept placed as it grows or
// shrinks, and closed by Esc, by its own close or by a second click on the idle tray item.
// Shows the kit's plain surface until the panel's own view lands. Main thread only.
class RecordPanelWindowController : public SurfaceWindowController
{
    Q_OBJECT

public:
    static constexpr QSize kSize { 820, 140 };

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

protected:
    void willShow() override;
    void didClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecordPanelWindowController() = default;
    void place();
    std::unique_ptr<QQuickWindow> makePanel();

    QString tip_;
    int presentations_ = 0;
    bool isOpen_ = false;
    bool escMonitor_ = false;
};

} // namespace Surfaces
