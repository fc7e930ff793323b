#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace Surfaces::MainWindowViewModule
{

// The main window's view (QML module "Kivo.MainWindow"), loaded by qrc path.
QUrl url();
// The editor's pane the main window loads for an open kivo: a component whose root has
// the property `editor` (the EditorModel).
QUrl editorPaneUrl();
// The open kivo's top bar.
QUrl editorToolbarUrl();
// Prepares `engine` for the kit, the frame item and the view (once per engine is enough).
void prepare(QQmlEngine& engine);

} // namespace Surfaces::MainWindowViewModule
