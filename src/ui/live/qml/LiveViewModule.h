#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace Surfaces
{

// The views of Go live (QML module "Kivo.Live"), loaded by qrc path.
namespace LiveViewModule
{
// The qrc URL of a view of the module, e.g. url("LiveBar").
QUrl url(const QString& view);
// Prepares `engine` for the kit, the frame item and the views (once per engine is enough).
void prepare(QQmlEngine& engine);
// The view made with `properties` and laid into `window`'s content, following its size;
// null, with the errors logged, when the view cannot be made.
QQuickItem* create(QQmlEngine& engine, const QString& view, const QVariantMap& properties, QQuickWindow& window);
} // namespace LiveViewModule
} // namespace Surfaces
