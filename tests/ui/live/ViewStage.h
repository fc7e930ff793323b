#pragma once
// One view of Kivo.Live in a real Qt Quick window (Xvfb, Mesa's software OpenGL), found
// by object name, driven by events, and grabbed once it has settled.

#include "ui/live/qml/LiveViewModule.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace live_test
{

inline const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

class ViewStage
{
public:
    ViewStage(const QString& view, QObject* model, QSize size)
    {
        Surfaces::LiveViewModule::prepare(engine);
        window.setFlags(Qt::FramelessWindowHint);
        window.setColor(Qt::black);
        window.resize(size);
        window.setPosition(0, 0);
        root = Surfaces::LiveViewModule::create(
            engine, view, { { QStringLiteral("model"), QVariant::fromValue(model) } }, window);
        EXPECT_TRUE(root);
        window.show();
        EXPECT_TRUE(kivo::test::waitUntil([&] { return window.isExposed(); }, 15000));
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
            if (!grabbing)
                sinceLastFrame.restart();
        });
        sinceLastFrame.start();
    }

    // The picture once the window has drawn nothing of its own accord for a while, and
    // two such pictures agree.
    QImage settled()
    {
        QImage last;
        EXPECT_TRUE(kivo::test::waitUntil(
            [&] {
                sinceLastFrame.restart();
                if (!kivo::test::waitUntil(
                        [&] {
                            QCoreApplication::processEvents();
                            return sinceLastFrame.elapsed() >= 300;
                        },
                        15000))
                    return false;
                grabbing = true;
                const QImage now = window.grabWindow();
                grabbing = false;
                const bool same = now == last;
                last = now;
                return same;
            },
            30000));
        return last;
    }

    QQuickItem* find(const char* name) const { return root ? root->findChild<QQuickItem*>(name) : nullptr; }

    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        for (QEvent::Type type : { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &event);
        }
        QCoreApplication::processEvents();
    }

    // The pointer moves over the middle of `item`, or off the window with none.
    void hover(QQuickItem* item)
    {
        const QPointF at = item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2))
                                : QPointF(window.width() + 50, window.height() + 50);
        QMouseEvent event(
            QEvent::MouseMove, at, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
        QCoreApplication::processEvents();
    }

    void press(Qt::Key key, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &up);
        QCoreApplication::processEvents();
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
    QElapsedTimer sinceLastFrame;
    bool grabbing = false;
};

} // namespace live_test
