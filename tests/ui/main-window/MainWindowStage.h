#pragma once
// The main window's view over a kivos folder of its own, in a frameless window at the
// top left, with the model's clock fixed so that every run reads the same.

#include "library/KivoGraph.h"
#include "library/KivoStore.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"
#include "ui/main-window/MainWindow4Model.h"
#include "ui/main-window/qml/MainWindowViewModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace mainwindow_test
{

using kivo::test::waitUntil;
using Surfaces::MainWindow4Model;
namespace MainWindowViewModule = Surfaces::MainWindowViewModule;

inline KivoGraph& graph()
{
    static KivoGraph g(kivo::test::freshFolder(QStringLiteral("graph")));
    return g;
}

inline kivo::test::FixtureKivo fixture(const QString& name, double seconds = 2)
{
    kivo::test::FixtureKivo made;
    made.name = name;
    made.size = QSize(320, 180);
    made.seconds = seconds;
    return made;
}

// One recording made once, copied under each name: the copies are real movies of
// their own, as fifty recordings would be.
inline void fill(const QString& folder, const QStringList& names)
{
    const QString source = kivo::test::freshFolder(QStringLiteral("source"));
    ASSERT_TRUE(fixture(QStringLiteral("Source")).make(source).has_value());
    for (const QString& name : names) {
        // Copies made within one millisecond would share their creation time, and their
        // order with it.
        QThread::msleep(15);
        ASSERT_TRUE(QFile::copy(QDir(source).filePath(QStringLiteral("Source.mov")),
            QDir(folder).filePath(name + QStringLiteral(".mov"))));
        ASSERT_TRUE(QFile::copy(QDir(source).filePath(QStringLiteral("Source.cursor.json")),
            QDir(folder).filePath(name + QStringLiteral(".cursor.json"))));
    }
}

// Every item under `root`, delegates too (their QObject parent is not the view).
inline QList<QQuickItem*> allItems(QQuickItem* root)
{
    QList<QQuickItem*> out;
    for (QQuickItem* child : root->childItems()) {
        out << child;
        out << allItems(child);
    }
    return out;
}

inline QQuickItem* named(QQuickItem* root, const QString& name)
{
    for (QQuickItem* item : allItems(root))
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// The library's model on its own kivos folder, with a fixed clock and zone.
struct Library {
    QString folder = kivo::test::freshFolder(QStringLiteral("kivos"));
    std::unique_ptr<KivoStore> store;
    std::unique_ptr<MainWindow4Model> model;

    void open()
    {
        store = std::make_unique<KivoStore>(folder, &graph());
        model = std::make_unique<MainWindow4Model>(
            store.get(), QDir(folder).filePath(QStringLiteral("../looks.json")));
        model->projectsFolder = kivo::test::freshFolder(QStringLiteral("projects"));
        model->timeZone = QTimeZone("America/New_York");
        // Every card was made moments before: "Just now", under "Today", every run.
        QDateTime newest;
        for (const KivoRecord& record : store->kivos())
            if (!newest.isValid() || record.createdAt > newest)
                newest = record.createdAt;
        const QDateTime fixed = (newest.isValid() ? newest : QDateTime::currentDateTimeUtc()).addSecs(5);
        model->now = [fixed] { return fixed; };
    }
};

// The main window's view in a frameless window at the top left, as the controller
// makes it, for pictures.
struct Stage {
    explicit Stage(MainWindow4Model& model)
    {
        MainWindowViewModule::prepare(engine);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties({ { QStringLiteral("model"), QVariant::fromValue<QObject*>(&model) },
            { QStringLiteral("editorPaneUrl"), MainWindowViewModule::editorPaneUrl() },
            { QStringLiteral("editorToolbarUrl"), MainWindowViewModule::editorToolbarUrl() } });
        view->setSource(MainWindowViewModule::url());
        EXPECT_EQ(view->status(), QQuickView::Ready);
        view->setFlags(Qt::FramelessWindowHint);
        view->resize(1216, 760);
        view->setPosition(0, 0);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return view->isExposed(); }, kivo::test::kEventCeiling));
        QObject::connect(view.get(), &QQuickWindow::afterAnimating, view.get(), [this] {
            if (!grabbing)
                sinceLastFrame.restart();
        });
        sinceLastFrame.start();
    }

    QQuickItem* find(const QString& name) const
    {
        auto* root = qobject_cast<QQuickItem*>(view->rootObject());
        return root ? named(root, name) : nullptr;
    }

    // The picture once nothing has been drawn for a while and two grabs agree, with
    // the texts that name this run's folders painted over.
    QImage settled(const QStringList& masked = {})
    {
        QImage last;
        EXPECT_TRUE(waitUntil(
            [&] {
                sinceLastFrame.restart();
                if (!waitUntil(
                        [&] {
                            QCoreApplication::processEvents();
                            return sinceLastFrame.elapsed() >= 250;
                        },
                        15000))
                    return false;
                grabbing = true;
                const QImage now = view->grabWindow();
                grabbing = false;
                const bool same = now == last;
                last = now;
                return same;
            },
            kivo::test::kEventCeiling));
        QPainter painter(&last);
        // A fixed box from each masked text's corner: their lengths vary with the names.
        for (const QString& name : masked)
            if (QQuickItem* item = find(name)) {
                // A line keeps its own height; a paragraph may wrap once more or less.
                const double height = item->property("lineCount").toInt() > 1 ? 64 : item->height();
                // The grabbed picture carries its pixel ratio: the painter works in the
                // scene's own units.
                painter.fillRect(item->mapRectToScene(QRectF(0, 0, 420, height)), QColor(255, 0, 255));
            }
        return last;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
    QElapsedTimer sinceLastFrame;
    bool grabbing = false;
};

} // namespace mainwindow_test
