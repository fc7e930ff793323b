#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace Surfaces
{
class FirstRunModel;

// The first run's view (QML module "Kivo.FirstRun"), loaded by qrc path.
namespace FirstRunViewModule
{
inline const QString kWindowTitle = QStringLiteral("Welcome to Kivo");

QUrl url();
// Prepares `engine` for the kit and the view (once per engine is enough).
void prepare(QQmlEngine& engine);
// The view for `model`, laid into `window`'s content; null, with the errors logged,
// when the view cannot be made.
QQuickItem* create(QQmlEngine& engine, FirstRunModel& model, QQuickWindow& window);
} // namespace FirstRunViewModule
} // namespace Surfaces
