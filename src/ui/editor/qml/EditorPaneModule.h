#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace Surfaces
{
// The editor screen (QML module "Kivo.Editor"), loaded by qrc path. Its root item
// takes the open kivo's EditorModel as `editor` and fills its parent.
namespace EditorPaneModule
{
QUrl url();
// The editor's top bar, for the main window's top bar.
QUrl toolbarURL();
// Prepares `engine` for the kit, the frame item, the strip, the floating panels and
// the editor's views (once per engine is enough).
void prepare(QQmlEngine& engine);
} // namespace EditorPaneModule
} // namespace Surfaces
