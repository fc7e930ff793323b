#pragma once

#include "edit/ZoomCurve.h"
#include "stage/values/StageSpec.h"

#include <QRectF>
#include <QSizeF>
#include <QTransform>

// The layout of a phone body (bezel and island) round the picture of a plugged-in
// device. Canvas coordinates: output pixels, origin bottom left, y up.
struct DeviceFrameGeometry {
    QSizeF canvas;
    QRectF screen; // where the recorded picture goes
    QRectF body; // screen grown by bezel on every side
    double bezel = 0;
    double bodyRadius = 0;
    double screenRadius = 0;
    double rim = 0; // line width of the body's edge
    QRectF island;
    double islandRadius = 0;

    DeviceFrameGeometry() = default;
    DeviceFrameGeometry(QSizeF canvas, QSizeF content, const StageSpec& spec);
};

// Where the screen card sits on the canvas and how a zoom moves the camera over
// the stage. Computed once per render, read for every frame; all pure.
struct StageGeometry {
    QSizeF canvas;
    QRectF screenRect;
    double cornerRadius = 0;
    bool cardCamera = false;
    QRectF cameraCard; // the rectangle the card camera moves over

    StageGeometry() = default;
    StageGeometry(QSizeF canvas, QSizeF content, const StageSpec& spec, bool deviceFramed);

    // The transform that applies `zoom` (centre in unit coordinates, y from the
    // top) to the composed stage; the identity at scale 1.
    QTransform zoomTransform(const ZoomState& zoom) const;

    // Scales about `focus` while the allowed view region moves from the whole
    // canvas toward the card as the zoom grows.
    static QTransform cardCameraTransform(double scale, QPointF focus, const QRectF& card, QSizeF canvas);

    // Fits `source` into `into`, keeping its aspect, centred.
    static QTransform sourceFit(const QRectF& source, const QRectF& into);
};
