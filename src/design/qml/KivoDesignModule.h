#pragma once

#include <QString>

class QQmlEngine;

// The kit's QML module "Kivo.Design". Qt 6.4 has no loadFromModule, so views load by
// qrc path; an engine must be prepared once before it imports the kit.
namespace KivoDesignModule
{
// Registers the kit's types and adds the module's qrc import path to `engine`.
void prepare(QQmlEngine& engine);
// The qrc URL of a QML file of the kit, e.g. url("Kivo4Switch") for its switch.
QString url(const QString& component);
} // namespace KivoDesignModule
