#include "support/ViewStage.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

namespace kivo::test
{

bool drawInSoftware(int scale, bool threaded)
{
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", threaded ? "threaded" : "basic");
    if (scale != 1)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    return true;
}

ViewStage::ViewStage(std::chrono::milliseconds quiet)
    : quiet_(quiet)
{
    window.setFlags(Qt::FramelessWindowHint);
    window.setPosition(0, 0);
}

void ViewStage::show()
{
    // The display's pointer starts in the middle of the screen, over whatever a large stage
    // draws there: a hover that lands before or after a picture is taken changes it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
    window.show();
    EXPECT_TRUE(waitUntil([&] { return window.isExposed(); }, kEventCeiling));
    QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
        if (!grabbing_)
            sinceLastFrame_.restart();
    });
    sinceLastFrame_.start();
}

QImage ViewStage::settled()
{
    QImage last;
    EXPECT_TRUE(waitUntil(
        [&] {
            sinceLastFrame_.restart();
            if (!waitUntil(
                    [&] {
                        QCoreApplication::processEvents();
                        return sinceLastFrame_.elapsed() >= quiet_.count();
                    },
                    15000))
                return false;
            grabbing_ = true;
            const QImage now = window.grabWindow();
            grabbing_ = false;
            const bool same = now == last;
            last = now;
            return same;
        },
        // Each round waits for a quiet spell and draws a whole frame in software: beside
        // eight other programs on a busy machine, a large stage at twice the scale has
        // needed more than 30 s to come to rest.
        kEventCeiling));
    return last;
}

QQuickItem* ViewStage::findIn(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, name))
            return found;
    return nullptr;
}

void ViewStage::click(QQuickItem* item, double fx, double fy)
{
    ASSERT_TRUE(item);
    const QPointF at = item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
    for (QEvent::Type type : { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    QCoreApplication::processEvents();
}

void ViewStage::hover(QQuickItem* item)
{
    const QPointF at = item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2))
                            : QPointF(window.width() + 50, window.height() + 50);
    QMouseEvent event(QEvent::MouseMove, at, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
    QCoreApplication::processEvents();
}

void ViewStage::press(Qt::Key key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&window, &up);
    QCoreApplication::processEvents();
}

void ViewStage::hold(Qt::Key key, const QString& text, int repeats)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&window, &down);
    QCoreApplication::processEvents();
    for (int i = 0; i < repeats; ++i) {
        QKeyEvent repeatedUp(QEvent::KeyRelease, key, Qt::NoModifier, text, true);
        QCoreApplication::sendEvent(&window, &repeatedUp);
        QKeyEvent repeatedDown(QEvent::KeyPress, key, Qt::NoModifier, text, true);
        QCoreApplication::sendEvent(&window, &repeatedDown);
        QCoreApplication::processEvents();
    }
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&window, &up);
    QCoreApplication::processEvents();
}

} // namespace kivo::test
