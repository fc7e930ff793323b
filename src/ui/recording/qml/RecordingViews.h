#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace Surfaces::RecordingViews
{
// The qrc URL of a view of the module "Kivo.Recording", e.g. url("RecordPanelView").
QUrl url(const QString& view);
// Prepares `engine` for the kit and the frame item (once per engine is enough).
void prepare(QQmlEngine& engine);
} // namespace Surfaces::RecordingViews
