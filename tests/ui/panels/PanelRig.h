#pragma once
// One of the editor's floating panels in a window of its own (the editor pane that
// will host them is built apart), over a model the test makes, driven by Qt's mouse
// and key events.

#include "design/qml/KivoDesignModule.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace panels_test
{

using kivo::test::waitUntil;

inline const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

class PanelRig
{
public:
    // The view at `url` showing `model`, in a window of `size` with the editor's dark
    // ground around it (`margin` on every side, room for the shadow).
    PanelRig(const QString& url, QObject* model, QSize size, int margin = 24)
    {
        KivoDesignModule::prepare(engine);
        window.setFlags(Qt::FramelessWindowHint);
        window.setColor(QColor(0x1F, 0x1F, 0x22));
        window.resize(size + QSize(2 * margin, 2 * margin));
        window.setPosition(0, 0);
        QQmlComponent component(&engine, QUrl(url));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        if (!component.isReady())
            return;
        QObject* made = component.createWithInitialProperties(
            { { QStringLiteral("model"), QVariant::fromValue(model) } });
        view = qobject_cast<QQuickItem*>(made);
        EXPECT_TRUE(view) << component.errorString().toStdString();
        if (!view)
            return;
        view->setParentItem(window.contentItem());
        view->setParent(&window);
        view->setPosition(QPointF(margin, margin));
        view->setWidth(size.width());
        // The window follows the panel's own height.
        auto fit = [this, size, margin] {
            view->setHeight(view->implicitHeight());
            window.resize(size.width() + 2 * margin, qCeil(view->implicitHeight()) + 2 * margin);
        };
        QObject::connect(view, &QQuickItem::implicitHeightChanged, &window, fit);
        fit();
        window.show();
        EXPECT_TRUE(waitUntil([&] { return window.isExposed(); }, kivo::test::kEventCeiling));
    }

    static void walk(QQuickItem* item, const std::function<bool(QQuickItem*)>& stop, QQuickItem*& found)
    {
        if (!item || found)
            return;
        if (stop(item)) {
            found = item;
            return;
        }
        for (QQuickItem* child : item->childItems())
            walk(child, stop, found);
    }
    // Repeated and listed items have no QObject parent: the search walks the items.
    QQuickItem* find(const QString& name) const
    {
        QQuickItem* found = nullptr;
        walk(view, [&](QQuickItem* item) { return item->objectName() == name; }, found);
        return found;
    }

    void mouse(QEvent::Type type, QPointF at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        for (QEvent::Type type : { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
            mouse(type, at);
        QCoreApplication::processEvents();
    }
    void hover(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        mouse(QEvent::MouseMove, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
        QCoreApplication::processEvents();
    }
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&window, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&window, &release);
        }
        QCoreApplication::processEvents();
    }
    void key(Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }

    // The picture once two grabs a while apart agree.
    QImage settled()
    {
        QImage last;
        EXPECT_TRUE(waitUntil(
            [&] {
                waitUntil([] { return false; }, 250);
                const QImage now = window.grabWindow();
                const bool same = now == last;
                last = now;
                return same;
            },
            kivo::test::kEventCeiling));
        return last;
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* view = nullptr;
};

} // namespace panels_test
