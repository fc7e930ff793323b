#pragma once
// One view of Kivo.Live in a real Qt Quick window (Xvfb, Mesa's software OpenGL), found
// by object name, driven by events, and grabbed once it has settled.

#include "ui/live/qml/LiveViewModule.h"

#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace live_test
{

inline const bool kSoftwareGL = kivo::test::drawInSoftware();

class ViewStage
{
public:
    ViewStage(const QString& view, QObject* model, QSize size)
        : stage(std::chrono::milliseconds(300))
    {
        Surfaces::LiveViewModule::prepare(engine);
        window.setColor(Qt::black);
        window.resize(size);
        root = Surfaces::LiveViewModule::create(
            engine, view, { { QStringLiteral("model"), QVariant::fromValue(model) } }, window);
        EXPECT_TRUE(root);
        stage.show();
    }

    QImage settled() { return stage.settled(); }
    QQuickItem* find(const char* name) const { return root ? root->findChild<QQuickItem*>(name) : nullptr; }

    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        stage.click(item);
    }
    void hover(QQuickItem* item) { stage.hover(item); }
    void press(Qt::Key key, const QString& text = {}) { stage.press(key, text); }

    QQmlEngine engine;
    kivo::test::ViewStage stage;
    QQuickWindow& window = stage.window;
    QQuickItem* root = nullptr;
};

} // namespace live_test
