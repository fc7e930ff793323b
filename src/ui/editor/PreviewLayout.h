#pragma once

#include "captions/CaptionsPreview.h"
#include "edit/KivoLook.h"

#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QTransform>

#include <optional>

// Where the dressed picture lies in the editor's preview area, and how view points
// map to picture units. View coordinates: origin top left, y down. The compositor's
// canvas is y up; every member flips between the two exactly once. Pure: the same
// fields always give the same rectangles.
struct PreviewLayout : Surfaces::PreviewLayout {
    QRectF area; // the space the preview may use
    KivoLook::Shape shape = KivoLook::Shape::landscape; // the slot is fitted to it
    QSizeF source; // the recorded movie's pixel size; empty until the player read it
    KivoLook look;
    bool isDeviceKivo = false; // recorded from a plugged-in phone or tablet

    PreviewLayout() = default;
    PreviewLayout(QRectF area, KivoLook::Shape shape, QSizeF source, const KivoLook& look, bool isDeviceKivo);

    // Width over height of a shape's slot.
    static double aspect(KivoLook::Shape shape);
    // How much larger overlays are drawn on a shape.
    static double overlayFactor(KivoLook::Shape shape);

    // The largest rectangle of the shape's aspect centred in area; area itself when
    // it is empty.
    QRectF slot() const override;
    // The size of one overlay unit in points; 0 without a usable slot.
    double overlayUnit() const override;
    // The union of the caption pills of `lines` over the slot; none when nothing lays out.
    std::optional<QRectF> captionBand(const QStringList& lines) const override;
    // Where the recorded picture itself is drawn within the slot.
    QRectF content() const;
    // A drag of `d` points as a move in unit picture coordinates on a picture
    // zoomed by `zoom`, so a handle stays under the pointer.
    QPointF unitDelta(QSizeF d, double zoom) const;
    // The part of the preview a zoom of `level` centred there shows once fully in.
    QRectF aimFrame(double centerX, double centerY, double level) const;

    // The stage camera of a frame: its transform and the canvas it applies to.
    struct Camera {
        QTransform transform;
        QSizeF canvas;
    };
    // Moves a rectangle given in unzoomed picture terms to where it shows under
    // `camera`.
    QRectF onPicture(const QRectF& rect, const std::optional<Camera>& camera) const;
    // The part of the recorded picture, in unit coordinates (0…1 on each axis), that
    // shows in the slot under `camera`: all of it without a zoom; empty when none shows.
    QRectF shownPart(const std::optional<Camera>& camera) const;

    // The look's shape as the compositor draws it: the phone shape only on a
    // device kivo.
    KivoLook::Shape drawingShape() const;
    // The compositor's canvas for this preview.
    QSizeF canvas() const;
};
