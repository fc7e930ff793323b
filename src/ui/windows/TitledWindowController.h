#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QQmlEngine;
#include <QQuickWindow>

namespace Surfaces
{

// One titled window (main, settings, first run) owned by one long-lived controller: the
// window is built on the first present and kept, shown again on later ones, and every way
// it goes away (the person closing it, the app's close()) ends in exactly one didClose().
// Main thread only.
class TitledWindowController : public QObject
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
    QQuickWindow* surfaceWindow() const { return window_; }
    // The window exists and is visible.
    bool isShown() const;

    // Hides the window and runs didClose(), also when it was never shown.
    void close();

    // The engine every titled window's view runs in, with the design kit prepared.
    static QQmlEngine& engine();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After didClose(), once per way out.
    void closed();

protected:
    explicit TitledWindowController(Look look);

    // Builds the window when there is none, runs willShow(), then shows it: with `focus`
    // raised and activated, else shown without taking the keyboard.
    void present(bool focus);

    // Runs on every present, after the window exists and before it comes forward.
    virtual void willShow() { }
    // Runs whenever the window goes away, by either road.
    virtual void didClose() { }
    // Makes the window; by default the plain window with the look's title.
    virtual QQuickWindow* make();
    // Places a window made for the first time; by default centred on its screen.
    virtual void place(QQuickWindow& window);

    const Look& look() const { return look_; }

private:
    void wentAway();

    Look look_;
    QPointer<QQuickWindow> window_;
};

} // namespace Surfaces
