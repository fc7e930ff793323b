#pragma once
// A QML view in a frameless window at the top left of the test's display (Xvfb), driven
// by events, and grabbed once it has settled. The windows' tests keep their own stage
// for what their view needs (engine, models, size) and share this one for the rest.

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QString>

#include <chrono>

class QQuickItem;

namespace kivo::test
{

// Draws with Mesa's software OpenGL through Qt's basic render loop, so a picture is the
// same on every machine; at `scale` 2 as on a high-density screen; `threaded` through the
// render loop the program draws with, where the render thread runs on its own. Call it
// while the test's statics are made, before the application object exists.
bool drawInSoftware(int scale = 1, bool threaded = false);

class ViewStage
{
public:
    // `quiet`: how long the window must draw nothing of its own accord before a grab.
    explicit ViewStage(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

    // Shows the window, waits until it is exposed and starts watching its frames.
    void show();

    // The picture once the window has drawn nothing of its own accord for a while, and
    // two such pictures agree.
    QImage settled();

    // By object name through the visual tree: repeated and loaded items are not always
    // QObject children.
    static QQuickItem* findIn(QQuickItem* item, const QString& name);

    // Moves the pointer to the fraction (fx, fy) of `item`'s size and clicks there.
    void click(QQuickItem* item, double fx = 0.5, double fy = 0.5);
    // The pointer moves over the middle of `item`, or off the window with none.
    void hover(QQuickItem* item);
    void press(Qt::Key key, const QString& text = {});
    void pressReturn() { press(Qt::Key_Return, QStringLiteral("\r")); }
    // A key held down: its press, then `repeats` times the repeated release and press
    // that X sends while a key is held, then its last release.
    void hold(Qt::Key key, const QString& text, int repeats);

    QQuickWindow window;

private:
    std::chrono::milliseconds quiet_;
    QElapsedTimer sinceLastFrame_;
    bool grabbing_ = false;
};

} // namespace kivo::test
