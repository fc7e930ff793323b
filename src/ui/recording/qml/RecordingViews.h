#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace Surfaces::RecordingViews
{
// The qrc URL of a view of the module "Kivo.Recording", e.g. url("RecordPanelView").
QUrl url(const QString& view);
// Prepares `engine` for the kit and the frame item (once per engine is enough).
void prepare(QQmlEngine& engine);
} // namespace Surfaces::RecordingViews

namespace Surfaces
{

// The recording surfaces' springs, given as (response, damping fraction): as easing for
// a NumberAnimation ({duration, bezierCurve} for Easing.BezierSpline), and as the
// spring's position at a time, for motions that hand one spring over to another.
class RecordingSprings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QVariantMap spring(double response, double dampingFraction) const;
    Q_INVOKABLE double value(double response, double dampingFraction, double seconds) const;
    Q_INVOKABLE int settlingMs(double response, double dampingFraction) const;
};

} // namespace Surfaces
