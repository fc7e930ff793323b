#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
class QWindow;
struct xcb_connection_t;

namespace Surfaces
{

// What the X desktop says about its windows, watched on a connection of Kivo's own so
// that the events it selects never disturb Qt's: the stacking order and the active
// window changing (overlays raise themselves again), and whether a compositing manager
// owns _NET_WM_CM_S<n> (XFixes selection events). Main thread only.
class DesktopWatch : public QObject
{
    Q_OBJECT

public:
    static DesktopWatch& shared();

    // Whether a compositing manager runs on the default screen now; false without a display.
    bool compositing() const { return compositing_; }

    // The panel states (_NET_WM_STATE sticky, above, skip taskbar, skip pager and
    // _NET_WM_DESKTOP all) for `window`: written on its X window while it is unmapped
    // (call before showing), asked of the window manager while it is mapped (call right
    // after showing). Nothing without an X display.
    static void setPanelStates(QWindow& window);

signals:
    void stackingChanged();
    void compositingChanged(bool compositing);

private:
    DesktopWatch();
    ~DesktopWatch() override;
    void readEvents();
    bool readCompositing() const;

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    uint32_t cmSelection_ = 0;
    uint32_t stackingAtom_ = 0;
    uint32_t activeAtom_ = 0;
    uint8_t xfixesEvent_ = 0;
    bool compositing_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace Surfaces
