// A surface whose QML view does not load: the window is not made and the view's error
// is logged, instead of the process going down.

#include "platform/log/Log.h"
#include "support/TestSupport.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QFile>
#include <QQuickWindow>
#include <QUrl>

TEST(SurfaceViewLoad, AViewThatDoesNotLoadMakesNoWindowAndIsLogged)
{
    const QString folder = kivo::test::freshFolder(QStringLiteral("surface-view"));
    const struct {
        const char* name;
        QByteArray qml;
    } rows[] = {
        { "UnknownType.qml", "import QtQuick\nItem { NoSuchThing {} }\n" },
        { "Broken.qml", "import QtQuick\nItem {\n" },
        { "Missing.qml", {} },
    };
    for (const auto& row : rows) {
        const QString path = folder + "/" + row.name;
        if (!row.qml.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.qml);
        }
        platform::log::Capture log;
        const auto window = Surfaces::makeQuickSurface(
            QUrl::fromLocalFile(path).toString(), QSize(100, 100), { { QStringLiteral("model"), 1 } });
        EXPECT_EQ(window, nullptr) << row.name;
        ASSERT_EQ(log.lines().size(), 1) << row.name;
        EXPECT_TRUE(log.lines()[0].startsWith("Kivo: a surface view did not load: ")) << row.name;
        EXPECT_TRUE(log.lines()[0].contains(row.name)) << log.lines()[0].toStdString();
    }
}
