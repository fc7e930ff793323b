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
    std::unique_ptr<QQuickWindow> makeTitled();
    // Places a window made for the first time; by default centred on its screen.
    virtual void place(QQuickWindow& window);
    // Puts the window at `frame` fitted onto the screens' available areas: a place saved
    // on a screen that is gone, or at another scale, never leaves it off the screen or
    // larger than it.
    static void setFittedGeometry(QQuickWindow& window, const QRect& frame);

    const Look& look() const { return look_; }

private:
    Look look_;
};

} // namespace Surfaces
