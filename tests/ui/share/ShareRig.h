#pragma once
// The share window over a sheet model of its own, for the share view's tests: a fixture
// kivo opened for editing, the app's hooks recorded, and the person's mouse and keys
// through xdotool or Qt's events.

#include "edit/KivoDocument.h"
#include "platform/workspace/Workspace.h"
#include "share/ShareSheetModel.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"
#include "ui/share/qml/ShareWindowController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace share_test
{

using namespace Surfaces;
using kivo::test::waitUntil;

inline const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

// A program of the desktop (the window manager), stopped with the test.
struct Helper {
    QProcess process;
    explicit Helper(const QString& program, const QStringList& arguments = {})
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
    }
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

// Runs a program to its end while this process keeps answering the X server (the
// clipboard's owner must answer the program's request); its standard output.
inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, kivo::test::kEventCeiling))
        << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Hooks {
    QStringList revealed;
    QStringList remembered;
    QStringList clipboard;
};

// The hooks of the app, with the folders of the test.
inline ShareSheetModel::Environment environment(Hooks& hooks, const QString& saveFolder, const QString& copies)
{
    ShareEngine::Environment engine;
    engine.keepOriginal = [] { return true; };
    engine.removeOriginal = [](const QString&) {};
    engine.copyToClipboard = [&hooks](const QString& url) {
        hooks.clipboard << url;
        platform::workspace::copyFileToClipboard(url);
    };
    engine.wallpaperURL = [] { return std::optional<QString>(); };
    engine.copiesFolder = [copies] { return copies; };
    engine.didShare = [](const QString&, const QString&, const QString&) {};
    ShareSheetModel::Environment env;
    env.engine = engine;
    env.reveal = [&hooks](const QString& url) { hooks.revealed << url; };
    env.savedFolder = [saveFolder] { return saveFolder; };
    env.rememberFolder = [&hooks](const QString& url) { hooks.remembered << url; };
    env.folderLoss = [] { return std::optional<QString>(); };
    return env;
}

class ShareRig
{
public:
    // `engine` stands in for the real one when given.
    ShareRig(kivo::test::FixtureKivo spec, std::unique_ptr<ShareEngine> engine = nullptr,
        const QString& saveFolder = {})
        : work(kivo::test::freshFolder(QStringLiteral("share-window")))
        , folder(saveFolder.isEmpty() ? QDir::home().filePath(QStringLiteral("Videos/Kivo/Exports")) : saveFolder)
    {
        QDir().mkpath(work + QStringLiteral("/copies"));
        // Each test starts with an empty folder to save to.
        if (saveFolder.isEmpty()) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        const auto made = spec.make(work);
        EXPECT_TRUE(made.has_value());
        kivo = *made;
        auto opened = KivoDocument::open(kivo.movieURL, kivo.duration, false, [] { return KivoEdits {}; });
        EXPECT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
        model = std::make_unique<ShareSheetModel>(
            environment(hooks, folder, work + QStringLiteral("/copies")), std::move(engine));
        controller = std::make_unique<ShareWindowController>(*model);
    }

    ~ShareRig()
    {
        controller.reset();
        model.reset();
    }

    // Over `over`, the window the share is asked from, when given.
    void show(const QString& title = QStringLiteral("Fixture"), QWindow* over = nullptr)
    {
        controller->show(ShareTarget { document.get(), std::nullopt, title }, over);
        ASSERT_TRUE(window());
        ASSERT_TRUE(waitUntil([&] { return window()->isExposed(); }, kivo::test::kEventCeiling));
        // The movie's measured size, read off the main thread, can add the enlargement
        // note and move everything under it: a click aimed before it lands can miss.
        ASSERT_TRUE(waitUntil([&] { return model->recordedSize().has_value(); }, kivo::test::kEventCeiling))
            << "the sheet never learnt the movie's size";
    }

    QQuickWindow* window() const { return controller->window(); }
    QQuickItem* sheet() const { return controller->sheet(); }
    ShareSheetView& view() const { return controller->view(); }

    // Items made by a Repeater have no QObject parent: the search walks the item tree.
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
    QQuickItem* find(const QString& name) const
    {
        QQuickItem* found = nullptr;
        walk(sheet(), [&](QQuickItem* item) { return item->objectName() == name; }, found);
        return found;
    }
    // A segment of a segmented row, by its item's value.
    QQuickItem* segment(const QString& row, const QString& value) const
    {
        QQuickItem* found = nullptr;
        walk(find(row),
            [&](QQuickItem* item) {
                const QVariant data = item->property("modelData");
                return data.isValid() && data.toMap().value(QStringLiteral("value")).toString() == value;
            },
            found);
        return found;
    }

    // The person's click through the X server, at the item's centre.
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        // Aimed where the item has stood still for a drawn frame or two.
        const auto middle
            = [item] { return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
        QPoint at;
        ASSERT_TRUE(waitUntil(
            [&] {
                at = middle();
                settleFrames();
                return middle() == at;
            },
            kivo::test::kEventCeiling))
            << "the item kept moving";
        run(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                QStringLiteral("1") });
        QCoreApplication::processEvents();
    }
    // A key pressed by the person, into the focused window.
    void key(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return window()->isActive(); }, kivo::test::kEventCeiling));
        run(QStringLiteral("xdotool"), { QStringLiteral("key"), name });
        QCoreApplication::processEvents();
    }

    // Lets the window draw what it was last asked to.
    void settleFrames() { waitUntil([] { return false; }, 150); }

    // The picture once two grabs a while apart agree.
    QImage settled()
    {
        QImage last;
        EXPECT_TRUE(waitUntil(
            [&] {
                waitUntil([] { return false; }, 250);
                const QImage now = window()->grabWindow();
                const bool same = now == last;
                last = now;
                return same;
            },
            kivo::test::kEventCeiling));
        return last;
    }

    QString work;
    QString folder;
    Hooks hooks;
    RawKivo kivo;
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<ShareSheetModel> model;
    std::unique_ptr<ShareWindowController> controller;
};

} // namespace share_test
