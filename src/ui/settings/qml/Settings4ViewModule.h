#pragma once

#include <QUrl>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace Surfaces
{
class Settings4Model;
class Settings4General;
class Settings4Captions;

// The settings window's view (QML module "Kivo.Settings"), loaded by qrc path.
namespace Settings4ViewModule
{
QUrl url();
void prepare(QQmlEngine& engine);
// The view laid into `window`, which keeps the view's width and follows its height as
// the tab changes; null, with the errors logged, when the view cannot be made.
QQuickItem* create(QQmlEngine& engine, Settings4Model& model, Settings4General& general, Settings4Captions& captions,
    QQuickWindow& window);
} // namespace Settings4ViewModule
} // namespace Surfaces
