#pragma once

#include <QSize>
#include <QUrl>

class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace Surfaces
{
class UpdateWindowModel;
class WhatsNewModel;
} // namespace Surfaces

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

// A new window of `size` showing the view for `model`, drawn in the chosen theme and
// following it when it changes. The window is the caller's.
QQuickWindow* makeWindow(QQmlEngine& engine, WhatsNewModel& model, QSize size);
QQuickWindow* makeWindow(QQmlEngine& engine, UpdateWindowModel& model, QSize size);

} // namespace Surfaces::UpdateViewModule
