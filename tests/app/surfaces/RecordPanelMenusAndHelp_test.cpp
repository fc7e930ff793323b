// kivo-test-needs: display
//
// The record panel under openbox, driven with real keys and the real pointer: Esc in one
// of its open menus closes that menu alone and leaves the panel up; the Close disc
// explains itself on hover.

#include "SurfaceTestRig.h"

#include "app/surfaces/RecordPanelWindowController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using namespace surface_test;

namespace
{

QQuickItem* findItem(QQuickItem* under, const QString& name)
{
    if (!under)
        return nullptr;
    if (under->objectName() == name)
        return under;
    for (QQuickItem* child : under->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// A shown item whose text reads `text` (a help text's label).
bool showsText(QQuickItem* under, const QString& text)
{
    if (!under || !under->isVisible())
        return false;
    if (under->property("text").toString() == text && under->opacity() > 0)
        return true;
    for (QQuickItem* child : under->childItems())
        if (showsText(child, text))
            return true;
    return false;
}

QPoint centreOf(QQuickItem* item)
{
    return item->window()->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

bool key(const QString& name)
{
    return kivo::test::runProgram(QStringLiteral("xdotool"), { QStringLiteral("key"), name }) == 0;
}

class RecordPanelUnderOpenbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        ASSERT_FALSE(openbox.isEmpty()) << "openbox is needed (scripts/setup)";
        wm = std::make_unique<Helper>(openbox, QStringList { QStringLiteral("--sm-disable") });
        ASSERT_TRUE(waitUntil([&] { return x.supportingWm() != XCB_WINDOW_NONE; }, kEventCeiling));
        panel().show();
        ASSERT_NE(panel().window(), nullptr);
        ASSERT_TRUE(shownOnScreen(panel().window()));
        ASSERT_TRUE(settled());
    }
    // The bar moves while it comes in: its controls are aimed at once it stands.
    bool settled()
    {
        QQuickItem* view = panel().window()->contentItem()->childItems().value(0);
        return view && waitUntil([view] { return view->property("barPresence").toDouble() == 1; }, kEventCeiling);
    }
    void TearDown() override
    {
        if (panel().isShown())
            panel().close();
    }
    static RecordPanelWindowController& panel() { return RecordPanelWindowController::shared(); }
    QQuickItem* item(const QString& name) { return findItem(panel().window()->contentItem(), name); }

    XLook x;
    std::unique_ptr<Helper> wm;
};

} // namespace

TEST_F(RecordPanelUnderOpenbox, EscInAnOpenMenuClosesTheMenuAloneAndThenThePanel)
{
    for (const char* row : { "micRow_name", "cameraRow_name" }) {
        SCOPED_TRACE(row);
        if (!panel().isShown()) {
            panel().show();
            ASSERT_TRUE(shownOnScreen(panel().window()));
            ASSERT_TRUE(settled());
        }
        QQuickItem* name = item(QString::fromLatin1(row));
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(kivo::test::clickPointer(centreOf(name)));
        ASSERT_TRUE(waitUntil([&] { return panel().openMenu() && panel().openMenu()->isVisible(); }, kEventCeiling));
        QMenu* menu = panel().openMenu();
        ASSERT_TRUE(
            waitUntil([&] { return menu->windowHandle() && menu->windowHandle()->isExposed(); }, kEventCeiling));

        // The menu has the keyboard: its Esc closes it, and nothing else.
        ASSERT_TRUE(key(QStringLiteral("Escape")));
        ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }, kEventCeiling));
        EXPECT_TRUE(panel().isShown());
        EXPECT_TRUE(panel().isOpen());

        // With no menu open, Esc closes the panel.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(panel().window(), &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(panel().window(), &up);
        EXPECT_FALSE(panel().isShown());
    }
}

TEST_F(RecordPanelUnderOpenbox, TheCloseDiscSaysCloseOnHover)
{
    QQuickItem* close = item(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    QQuickItem* root = panel().window()->contentItem();
    EXPECT_FALSE(showsText(root, QStringLiteral("Close")));
    // From beside the panel onto the disc, so the disc sees the pointer come in.
    ASSERT_TRUE(kivo::test::movePointer(centreOf(close) + QPoint(0, -300)));
    ASSERT_TRUE(kivo::test::movePointer(centreOf(close)));
    EXPECT_TRUE(waitUntil([&] { return showsText(root, QStringLiteral("Close")); }, kEventCeiling));
    // Away from it, the help goes.
    ASSERT_TRUE(kivo::test::movePointer(centreOf(close) + QPoint(0, -300)));
    EXPECT_TRUE(waitUntil([&] { return !showsText(root, QStringLiteral("Close")); }, kEventCeiling));
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
