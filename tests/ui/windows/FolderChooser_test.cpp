// kivo-test-needs: display
// The app's folder chooser on a real X display, driven by the pointer and keys through
// xdotool: a typed folder taken by a click on the button as by Return, an empty folder
// chosen from inside it, a selected row chosen and drawn readable in the kit's colours,
// and a cancel that chooses nothing.

#include "ui/windows/FolderChooser.h"

#include "design/Kivo4Style.h"

#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Surfaces;

namespace
{

QPoint centreOf(QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

QAbstractItemView* folderView(QFileDialog& dialog)
{
    for (const char* name : { "treeView", "listView" })
        if (auto* view = dialog.findChild<QAbstractItemView*>(QLatin1String(name)); view && view->isVisible())
            return view;
    return nullptr;
}

QPushButton* acceptButton(QFileDialog& dialog)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

// The row of `folder` in the chooser's list, once the list has read the whole folder and put
// it in order: the list fills as the folder is read and sorts a moment later, so a row taken
// earlier can move under the pointer.
QRect rowOf(QFileDialog& dialog, const QString& folder)
{
    QAbstractItemView* view = folderView(dialog);
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!view || !files)
        return {};
    const QDir parent = QFileInfo(folder).dir();
    const QStringList names = parent.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QRect row;
    kivo::test::waitUntil([&] {
        const QModelIndex within = files->index(parent.absolutePath());
        if (files->rowCount(within) != names.size())
            return false;
        for (int i = 0; i < names.size(); ++i)
            if (files->index(i, 0, within).data().toString() != names.at(i))
                return false;
        row = view->visualRect(files->index(folder));
        return row.isValid() && !row.isEmpty();
    });
    return row.isValid() ? QRect(view->viewport()->mapToGlobal(row.topLeft()), row.size()) : QRect();
}

bool type(const QString& text)
{
    return kivo::test::runProgram(QStringLiteral("xdotool"),
               { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text })
        == 0;
}

bool key(const QString& name)
{
    return kivo::test::runProgram(QStringLiteral("xdotool"), { QStringLiteral("key"), name }) == 0;
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b)
{
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

TEST(FolderChooser, ChoosesWhatThePersonPointsAt)
{
    const QString base = QDir(kivo::test::freshFolder(QStringLiteral("chooser"))).canonicalPath();
    for (const char* folder : { "Elsewhere/Kivos", "Empty", "Other" })
        ASSERT_TRUE(QDir(base).mkpath(QLatin1String(folder)));
    const QString typed = base + QStringLiteral("/Elsewhere/Kivos");

    struct Case {
        const char* name;
        std::function<void(QFileDialog&)> act; // what the person does; the chooser is up
        std::optional<QString> chosen;
    };
    const auto clickButton = [](QFileDialog& dialog) {
        QPushButton* button = acceptButton(dialog);
        ASSERT_TRUE(button);
        EXPECT_TRUE(kivo::test::waitUntil([&] { return button->isEnabled(); })) << "the button can be pressed";
        EXPECT_TRUE(kivo::test::clickPointer(centreOf(button)));
    };
    const auto typeInField = [&](QFileDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(field);
        ASSERT_TRUE(kivo::test::clickPointer(centreOf(field)));
        ASSERT_TRUE(kivo::test::waitUntil([&] { return field->hasFocus(); }));
        ASSERT_TRUE(type(typed));
        ASSERT_TRUE(kivo::test::waitUntil([&] { return field->text() == typed; }));
        // Whatever the field shows beside it has had its time to come up.
        kivo::test::waitUntil([] { return false; }, 500);
    };
    const std::vector<Case> cases {
        { "a typed folder, then a click on the button",
            [&](QFileDialog& dialog) {
                typeInField(dialog);
                clickButton(dialog);
            },
            typed },
        { "a typed folder, then Return",
            [&](QFileDialog& dialog) {
                typeInField(dialog);
                EXPECT_TRUE(key(QStringLiteral("Return")));
            },
            typed },
        { "an empty folder opened, then the button",
            [&](QFileDialog& dialog) {
                const QRect row = rowOf(dialog, base + QStringLiteral("/Empty"));
                ASSERT_FALSE(row.isEmpty());
                ASSERT_TRUE(kivo::test::clickPointer(row.center(), 1, 2));
                ASSERT_TRUE(kivo::test::waitUntil(
                    [&] { return dialog.directory().absolutePath() == base + QStringLiteral("/Empty"); }));
                clickButton(dialog);
            },
            base + QStringLiteral("/Empty") },
        { "a row selected, then the button",
            [&](QFileDialog& dialog) {
                const QRect row = rowOf(dialog, base + QStringLiteral("/Other"));
                ASSERT_FALSE(row.isEmpty());
                ASSERT_TRUE(kivo::test::clickPointer(row.center()));
                QAbstractItemView* view = folderView(dialog);
                const QPersistentModelIndex other
                    = dialog.findChild<QFileSystemModel*>()->index(base + QStringLiteral("/Other"));
                ASSERT_TRUE(kivo::test::waitUntil([&] { return view->selectionModel()->isSelected(other); }))
                    << "the row under the pointer is selected";
                // The selected row is drawn in the kit's blue (the style shades it a little), its
                // name in white.
                const QColor blue = Kivo4Style::Palette::blue();
                const QImage shot = view->viewport()->grab(view->visualRect(other)).toImage();
                int fill = 0, ink = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        const QColor c = shot.pixelColor(x, y);
                        fill += std::abs(c.red() - blue.red()) + std::abs(c.green() - blue.green())
                                + std::abs(c.blue() - blue.blue())
                            < 48;
                        // On the blue, only the name's strokes are light in red.
                        ink += c.red() > 160 && c.green() > 160 && c.blue() > 160;
                    }
                EXPECT_GT(fill, shot.width() * shot.height() / 2) << "the row is filled with the kit's blue";
                EXPECT_GT(ink, 10) << "its name is white";
                EXPECT_GE(contrast(view->palette().color(QPalette::Highlight),
                              view->palette().color(QPalette::HighlightedText)),
                    3.0);
                EXPECT_GE(contrast(view->palette().color(QPalette::Base), view->palette().color(QPalette::Text)), 7.0);
                clickButton(dialog);
            },
            base + QStringLiteral("/Other") },
        { "Escape", [](QFileDialog&) { EXPECT_TRUE(key(QStringLiteral("Escape"))); }, std::nullopt },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool acted = false;
        FolderChooser::setShownObserver([&](QFileDialog& dialog) {
            acted = true;
            EXPECT_EQ(FolderChooser::shown(), &dialog);
            EXPECT_EQ(acceptButton(dialog)->text(), QStringLiteral("Move Kivos Here"));
            EXPECT_EQ(dialog.directory().absolutePath(), base);
            c.act(dialog);
            // A chooser that did not answer goes, choosing nothing.
            if (!kivo::test::waitUntil([&] { return !dialog.isVisible(); }, 10000)) {
                ADD_FAILURE() << "the chooser is still up";
                dialog.reject();
            }
        });
        const auto chosen = FolderChooser::run(
            { QStringLiteral("Pick an empty folder."), QStringLiteral("Move Kivos Here"), base, nullptr });
        EXPECT_TRUE(acted);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(FolderChooser::shown(), nullptr);
    }
    FolderChooser::setShownObserver({});
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
