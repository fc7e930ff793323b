#pragma once

#include <QImage>

// Filters the painter lacks, on premultiplied ARGB32 images.
namespace stage
{

// What a blur sees beyond the image's edges.
enum class BlurEdge {
    transparent, // nothing: a shape's shadow fades out at the edges
    clamp, // the edge pixels extended outward: a full picture keeps its edges
};

// A Gaussian blur of `sigma` pixels, made of three box passes each way. Only the
// region that holds something (plus the blur's reach) is worked on, and a wide blur
// runs on a reduced copy and is scaled back, which a blur that wide cannot tell
// apart. A sigma that is not a positive number changes nothing.
void gaussianBlur(QImage& image, double sigma, BlurEdge edge);

} // namespace stage
