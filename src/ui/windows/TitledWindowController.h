#pragma once

#include "ui/windows/SurfaceWindowController.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QQmlEngine;

namespace Surfaces
{

// One titled window (main, settings, first run) owned by one long-lived controller: a
// managed surface with its title, size and place, and the app's menus when it asks for
// them. Its life and its ways out are the surface base's. Main thread only.
class TitledWindowController : public SurfaceWindowController
{
    Q_OBJECT

public:
    struct Look {
        QString title;
        QSize size;
        QSize minimum; // empty for none
        bool carriesMenus = false; // the app's menus along its top
    };

    ~TitledWindowController() override;

    // The window; null until the first present.
    QQuickWindow* surfaceWindow() const { return window(); }

    // The engine every titled window's view runs in, with the design kit prepared.
    static QQmlEngine& engine();

    // `frame` moved onto the nearest of `areas` (the one it overlaps most, else the
    // closest) and shrunk to it where larger; a frame that fits is returned as it is.
    // Empty areas leave the frame alone.
    static QRect fitted(const QRect& frame, const QList<QRect>& areas);

protected:
    explicit TitledWindowController(Look look);

    // Builds the window when there is none, runs willShow(), then shows it: with `focus`
    // raised and activated, else shown without taking the keyboard.
    void present(bool focus);
    // Builds the window when there is none, kept hidden: the next present only shows it.
    void prepare();

    // Makes the window; by default the plain window with the look's title.
    virtual QQuickWindow* make();
    // Whether the title bar offers a minimise button; by default it does.
    virtual bool minimizable() const { return true; }
    std::unique_ptr<QQuickWindow> makeTitled();
    // Places a window made for the first time; by default centred on its screen.
    virtual void place(QQuickWindow& window);
    // Puts the window's client area at `frame`, fitted with the window manager's frame
    // around it onto the screens' available areas: a place saved on a screen that is
    // gone, or at another scale, never leaves the title bar off the screen or the window
    // larger than it. The frame is known only once the window manager framed the window,
    // so the window is fitted again then.
    void setFittedGeometry(QQuickWindow& window, const QRect& frame);

    // The client area asked of setFittedGeometry, and where it put the window after
    // fitting; empty before the window was placed.
    QRect askedFrame() const { return asked_; }
    QRect placedFrame() const { return placed_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    const Look& look() const { return look_; }

private:
    void fitWithFrame(QQuickWindow& window);

    Look look_;
    QRect asked_;
    QRect placed_;
    bool refitPending_ = false; // until the window manager's frame is known
};

} // namespace Surfaces
