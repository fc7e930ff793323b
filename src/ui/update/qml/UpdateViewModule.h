#pragma once

#include <QUrl>

class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace Surfaces::UpdateViewModule
{

// The views of the QML module "Kivo.Update", by qrc path.
QUrl whatsNewUrl();
QUrl updateWindowUrl();

// Prepares `engine` for the kit and the views (once per engine is enough).
void prepare(QQmlEngine& engine);

// The view at `url` for `model`, laid into `window`'s content and following its size;
// null, with the errors logged, when the view cannot be made.
QQuickItem* create(QQmlEngine& engine, const QUrl& url, QObject& model, QQuickWindow& window);

} // namespace Surfaces::UpdateViewModule
