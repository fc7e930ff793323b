#include "ui/windows/FolderChooser.h"

#include "design/Kivo4Style.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QWindow>

namespace Surfaces
{

namespace FolderChooser
{

namespace
{

QPointer<QFileDialog>& up()
{
    static QPointer<QFileDialog> dialog;
    return dialog;
}

std::function<void(QFileDialog&)>& observerSlot()
{
    static std::function<void(QFileDialog&)> observer;
    return observer;
}

// A colour of the kit laid over the window's, since the widgets draw some roles opaque.
QColor over(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
        float(top.greenF() * a + under.greenF() * (1 - a)), float(top.blueF() * a + under.blueF() * (1 - a)));
}

// The kit's dark surfaces and inks; a selected row is white on the kit's blue.
QPalette kitPalette()
{
    using namespace Kivo4Style::Palette;
    const QColor base = window();
    const QColor ink = Kivo4Style::Palette::ink();
    const QColor faint = over(ink3(), sheet());
    QPalette p;
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, base);
        p.setColor(group, QPalette::WindowText, off ? faint : ink);
        p.setColor(group, QPalette::Base, sheet());
        p.setColor(group, QPalette::AlternateBase, smallWindow());
        p.setColor(group, QPalette::Text, off ? faint : ink);
        p.setColor(group, QPalette::PlaceholderText, faint);
        p.setColor(group, QPalette::Button, over(button(), base));
        p.setColor(group, QPalette::ButtonText, off ? faint : ink);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, off ? over(segmentOn(), sheet()) : blue());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, blue());
        p.setColor(group, QPalette::ToolTipBase, sheet());
        p.setColor(group, QPalette::ToolTipText, ink);
        p.setColor(group, QPalette::Light, over(ghostStroke(), base));
        p.setColor(group, QPalette::Midlight, over(button(), base));
        p.setColor(group, QPalette::Mid, over(line(), base));
        p.setColor(group, QPalette::Dark, smallWindow());
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    return p;
}

// The window Kivo's person is in, when the caller names none.
QWindow* front()
{
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus && surfaceKind(*focus) == SurfaceKind::window)
        return focus;
    return nullptr;
}

} // namespace

std::optional<QString> run(const Request& request)
{
    if (up())
        return std::nullopt;
    QFileDialog dialog(nullptr, request.message, request.startFolder);
    // The desktop's own chooser would bring its own colours and rules.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancel"));
    dialog.setPalette(kitPalette());
    // The name field's completions came in a popup that swallowed the next click outside
    // it, so a typed folder followed by a click on the button did nothing. The folder
    // list already follows what is typed.
    if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        field->setCompleter(nullptr);

    QPointer<QWindow> owner = request.over ? request.over : front();
    dialog.winId();
    if (owner && dialog.windowHandle())
        dialog.windowHandle()->setTransientParent(owner);
    // The window it belongs to going away ends the choice: nothing was chosen.
    QMetaObject::Connection gone;
    if (owner)
        gone = QObject::connect(owner, &QWindow::visibleChanged, &dialog, [&dialog](bool visible) {
            if (!visible)
                dialog.reject();
        });

    up() = &dialog;
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog] {
            if (observerSlot() && dialog.isVisible())
                observerSlot()(dialog);
        },
        Qt::QueuedConnection);
    const int result = dialog.exec();
    up() = nullptr;
    QObject::disconnect(gone);

    if (result != QDialog::Accepted || (owner && !owner->isVisible()))
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

QFileDialog* shown()
{
    return up();
}

void setShownObserver(std::function<void(QFileDialog&)> observer)
{
    observerSlot() = std::move(observer);
}

} // namespace FolderChooser

} // namespace Surfaces
