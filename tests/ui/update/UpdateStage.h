#pragma once
// One of the updater's views in a real Qt Quick window, settled before it is grabbed.

#include "ui/update/qml/UpdateViewModule.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace update_test
{

using namespace Surfaces;

// One view in a frameless window at the top left, settled before it is grabbed.
class Stage
{
public:
    Stage(const QUrl& url, QObject& model, QSize size)
    {
        UpdateViewModule::prepare(engine);
        window.setFlags(Qt::FramelessWindowHint);
        window.resize(size);
        window.setPosition(0, 0);
        view = UpdateViewModule::create(engine, url, model, window);
        window.show();
        EXPECT_TRUE(view);
        EXPECT_TRUE(kivo::test::waitUntil([&] { return window.isExposed(); }, 15000));
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
            if (!grabbing)
                sinceLastFrame.restart();
        });
        sinceLastFrame.start();
    }

    QImage settled()
    {
        QImage last;
        EXPECT_TRUE(kivo::test::waitUntil(
            [&] {
                sinceLastFrame.restart();
                if (!kivo::test::waitUntil(
                        [&] {
                            QCoreApplication::processEvents();
                            return sinceLastFrame.elapsed() >= 200;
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

    QQuickItem* find(const char* name) const { return view ? view->findChild<QQuickItem*>(name) : nullptr; }

    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        for (QEvent::Type type : { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &event);
        }
        QCoreApplication::processEvents();
    }

    void pressReturn()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* view = nullptr;
    QElapsedTimer sinceLastFrame;
    bool grabbing = false;
};

} // namespace update_test
