#pragma once

#include "design/KivoDesignBridge.h"

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqml.h>

// The version-4 tokens for QML: colours by name, text roles as fonts with fixed line
// heights, shadows by the shadow rule.
class Kivo4StyleTokens : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Kivo4Style)
    QML_SINGLETON
    Q_PROPERTY(QVariantMap palette READ palette CONSTANT)
    Q_PROPERTY(QVariantMap text READ text CONSTANT)
    Q_PROPERTY(QVariantMap shadows READ shadows CONSTANT)
    Q_PROPERTY(QColor windowEdgeColor READ windowEdgeColor CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;

    QVariantMap palette() const;
    // Each role: family, pointSize (the role's pixels at 96 dots per inch), pixelSize,
    // weight (a Qt weight), letterSpacing (pixels), lineHeight (pixels of a fixed line).
    QVariantMap text() const;
    // Each shadow: color, y, radius (half its blur).
    QVariantMap shadows() const;
    QColor windowEdgeColor() const;
    QString fontFamily() const;

    // The line snap's slack for a measured height.
    Q_INVOKABLE qreal slack(qreal measured, qreal line, qreal spacing) const;
    // The measured height of one line of a role, by the role's name.
    Q_INVOKABLE qreal lineHeight(const QString& role) const;
};

// The kit's springs and timing curves as easing for NumberAnimation: each has a
// duration (milliseconds) and a bezierCurve for Easing.BezierSpline.
class PrototypeSpringTokens : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PrototypeSpring)
    QML_SINGLETON
    Q_PROPERTY(QVariantMap sheet READ sheet CONSTANT)
    Q_PROPERTY(QVariantMap bounce READ bounce CONSTANT)
    Q_PROPERTY(QVariantMap snap READ snap CONSTANT)
    Q_PROPERTY(QVariantMap press READ press CONSTANT)
    Q_PROPERTY(QVariantMap pressIn READ pressIn CONSTANT)
    Q_PROPERTY(QVariantMap switchKnob READ switchKnob CONSTANT)
    Q_PROPERTY(QVariantMap switchTrack READ switchTrack CONSTANT)

public:
    using QObject::QObject;
    QVariantMap sheet() const;
    QVariantMap bounce() const;
    QVariantMap snap() const;
    QVariantMap press() const;
    QVariantMap pressIn() const;
    QVariantMap switchKnob() const;
    QVariantMap switchTrack() const;
};

// The bridge, made in QML by a window's root: KivoDesignBridge { focus: ... }.
struct KivoDesignBridgeForeign {
    Q_GADGET
    QML_FOREIGN(KivoDesignBridge)
    QML_NAMED_ELEMENT(KivoDesignBridge)
};
