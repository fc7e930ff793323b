#pragma once

#include "edit/EditPlanElements.h"
#include "stage/Kivo4Overlays.h"
#include "stage/Kivo4Pointer.h"
#include "stage/StageGeometry.h"
#include "stage/StageMoment.h"
#include "stage/values/StageSpec.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>

// A recorded picture not yet made into an image: the renderer has it written straight
// into memory of its own, where it wants it.
struct StagePicture {
    QSize size; // as shown
    bool opaque = false; // every pixel of it is
    // Writes the picture into `into` (premultiplied ARGB32) with its top-left pixel at
    // `at`; each row of `into` has 64 bytes to spare past the picture's last pixel,
    // which may be overwritten. False when it could not.
    std::function<bool(QImage& into, QPoint at)> fillInto;
    // The picture in an image of its own, for when no memory can be lent.
    std::function<QImage()> image;
};

// Turns one recorded frame and one moment into one finished output frame: the
// screen card on its backdrop, regions, spotlight, zoom blur, clicks, camera
// bubble, pointer, keycaps, caption and transition. The fields are set once by a
// builder (the look-driven compositor, the live scene, the offline builders) and
// hold every picture that does not change from frame to frame.
//
// A renderer draws into a canvas and scratch pictures of its own, made on the first
// frame and reused for every later one, so one renderer serves one thread at a time;
// a copy starts with scratch pictures of its own and may serve another thread.
struct StageRenderer {
    QSizeF canvas;
    bool showsCameraBubble = false;
    double bubbleDiameter = 0;
    CameraShape bubbleShape = CameraShape::circle;
    QPointF bubbleOrigin; // lower-left corner, y up
    QRectF canvasRect;
    StageGeometry geometry;
    QRectF contentRect; // where the recorded picture is fitted
    double contentRadius = 0; // the corner radius `mask` was drawn with
    double motionScale = 1;
    bool spriteSmear = true;
    double overlayUnitBoost = 1;
    QImage ground; // backdrop, shadow and (framed) bezel
    std::optional<QImage> island; // canvas-sized
    QImage backdrop;
    QImage mask; // Alpha8, canvas-sized; not drawn from: builders that need no copy of it leave it null
    QImage clearScreen; // not drawn from: builders may leave it null
    QImage cursorLayer; // tip at the upper-left corner
    StageSpec spec;
    std::optional<QImage> rippleLayer;
    double rippleRadius = 0;
    QImage bubbleMask; // Alpha8, bubbleDiameter square
    std::optional<QImage> bubbleRingLayer; // canvas-sized, placed
    bool bubbleMirrored = false;
    std::optional<Kivo4Overlays::Config> kivo4;
    double kivo4Unit = 0;
    std::optional<QImage> kivo4BubbleDecoration; // canvas-sized, placed
    std::optional<Kivo4Pointer::Sprite> kivo4Sprite;
    double kivo4SpriteUnit = 0;
    double kivo4ContentScale = 0;
    double kivo4Pixel = 0;
    bool deviceKivo = false;
    double zoomBlurStrength = 0;

    // The frame of `moment`, canvas-sized; `source` is the recorded picture (null
    // when there is none) and `stageTransform` replaces the moment's zoom when
    // given. The result stays valid until the next call on this renderer.
    const QImage& render(const QImage& source, const StageMoment& moment,
        const std::optional<QTransform>& stageTransform = std::nullopt);
    // The same from a picture the renderer makes itself: the frame comes out as it
    // does from that picture's image.
    const QImage& render(const StagePicture& source, const StageMoment& moment,
        const std::optional<QTransform>& stageTransform = std::nullopt);

private:
    struct Work;
    // Scratch pictures; a copied renderer gets none and makes its own.
    struct WorkHandle {
        std::unique_ptr<Work> work;
        WorkHandle();
        ~WorkHandle();
        WorkHandle(const WorkHandle&);
        WorkHandle& operator=(const WorkHandle&);
        WorkHandle(WorkHandle&&) noexcept;
        WorkHandle& operator=(WorkHandle&&) noexcept;
    };
    WorkHandle m_work;

    void prepare(Work& work) const;
    const QImage& draw(const QImage& image, const StagePicture* lent, const StageMoment& moment,
        const std::optional<QTransform>& stageTransform);
    const QImage& drawHere(const QImage& image, const StagePicture* lent, const StageMoment& moment,
        const std::optional<QTransform>& stageTransform);
};
