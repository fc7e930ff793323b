#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// The kit's QML module "Kivo.Design". Qt 6.4 has no loadFromModule, so views load by
// qrc path; an engine must be prepared once before it imports the kit.
namespace KivoDesignModule
{
// Registers the kit's types and adds the module's qrc import path to `engine`.
void prepare(QQmlEngine& engine);
// The qrc URL of a QML file of the kit, e.g. url("Kivo4Switch") for its switch.
QString url(const QString& component);
// The view at `url` made with `properties`, laid into `window`'s content, following its
// size and holding the keyboard focus; null, with "`what` could not be made" and the
// errors logged, when the view cannot be made.
QQuickItem* fillWindow(
    QQmlEngine& engine, const QUrl& url, const QVariantMap& properties, QQuickWindow& window, const QString& what);
} // namespace KivoDesignModule
