#pragma once

#include "ui/main-window/MainWindow4Model.h"
#include "ui/windows/TitledWindowController.h"

#include <QPointer>
#include <QUrl>
#include <QWindow>

#include <optional>

namespace Surfaces
{

// The main window's controller: opens the window (library and editor) and hands the
// editor's keys to the model while it is shown. Main thread only.
class MainWindow4Controller : public TitledWindowController
{
    Q_OBJECT

public:
    static MainWindow4Controller& shared();

    // Opens the main window, built on first use, and brings it forward.
    void show();
    // Builds the main window, hidden, when there is none.
    using TitledWindowController::prepare;

    // The editor key a key press in the window stands for: Ctrl+Shift+Z redo and Ctrl+Z
    // undo even while typing; without modifiers and outside a text field, Space play or
    // pause, Backspace or Delete delete, Escape escape; nothing for anything else.
    static std::optional<MainWindow4Model::Key> key(int qtKey, Qt::KeyboardModifiers modifiers, bool editingText);

    // Where the editor's pane comes from: the one address the window loads it from.
    QUrl editorPaneUrl;

    // The defaults key of the window's saved place.
    static inline const QString kFrameKey = QStringLiteral("Kivo4MainWindow");

    // The main window; null until it was made.
    QPointer<QWindow> window;
    MainWindow4Model& model() const { return MainWindow4Model::shared(); }

    // Whether the key monitor is in place (exactly while the window is shown).
    bool monitorsKeys() const { return monitoring_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Keeps where the window is now, for the next opening and the next launch.
    void saveFrame();

private:
    MainWindow4Controller();
    void willShow() override;
    void didClose() override;
    void place(QQuickWindow& window) override;
    QQuickWindow* make() override;

    bool monitoring_ = false;
};

} // namespace Surfaces
