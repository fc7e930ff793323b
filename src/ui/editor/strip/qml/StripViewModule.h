#pragma once

#include <QUrl>

class QQmlEngine;

namespace Surfaces::StripViewModule
{
// The strip's view (QML module "Kivo.Strip"), loaded by this qrc path; its root takes
// the EditorModel as `editor` and fills the width it is given.
QUrl url();
// Prepares `engine` for the kit and the strip (once per engine is enough).
void prepare(QQmlEngine& engine);
} // namespace Surfaces::StripViewModule
