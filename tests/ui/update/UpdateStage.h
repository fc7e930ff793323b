#pragma once
// One of the updater's views in a real Qt Quick window, settled before it is grabbed.

#include "ui/update/qml/UpdateViewModule.h"

#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QQmlEngine>
#include <QQuickItem>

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
        window.resize(size);
        view = UpdateViewModule::create(engine, url, model, window);
        stage.show();
        EXPECT_TRUE(view);
    }

    QImage settled() { return stage.settled(); }
    QQuickItem* find(const char* name) const { return view ? view->findChild<QQuickItem*>(name) : nullptr; }
    void click(QQuickItem* item) { stage.click(item); }
    void pressReturn() { stage.pressReturn(); }

    QQmlEngine engine;
    kivo::test::ViewStage stage;
    QQuickWindow& window = stage.window;
    QQuickItem* view = nullptr;
};

} // namespace update_test
