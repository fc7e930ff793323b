#pragma once

#include "edit/EditPlan.h"
#include "edit/KivoEdits.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

// A kivo's pictures for the library: a poster and a strip of 24 frames spread through
// the edited kivo, stored as one multi-image HEIC file beside the movie
// ("<base>.thumbs.heic": the poster first, then the strip in time order).
namespace KivoThumbs
{

inline constexpr int stripCount = 24;
inline constexpr int width = 480;
inline constexpr double quality = 0.7;

struct Thumbs {
    QImage poster;
    QList<QImage> strip; // the frames that could be read, in order
    bool damaged = false; // a frame the file lists could not be read
};

struct Failure {
    QString sentence;
    // Drawn while the kivos folder was being moved: nothing was written, the drawing waits.
    bool folderMoving = false;
    bool operator==(const Failure&) const = default;
};

struct Times {
    double poster = 0;
    QList<double> strip;
    bool operator==(const Times&) const = default;
};

// How one frame is dressed for its picture. The look's own compositor dresses it
// (backdrop, card, pointer, captions), built once from the kivo's sidecars with the
// first frame; a stage with a `dress` of its own draws instead (for tests).
struct Stage {
    // The plan as the look wears it, with its zooms left out: thumbnails show the
    // stage without zoom.
    std::function<EditPlan(const KivoEdits& edits)> plan;
    std::function<QImage(const QImage& frame, double rawTime, QSize canvas, const KivoEdits& edits)> dress;

    // Dressed by the look.
    static Stage look();
    // The frame fitted onto the canvas as it is, with black bars.
    static Stage plain();
};

QString path(const QString& movie);

// Raw times in seconds of the poster and the strip frames.
Times times(const EditPlan& plan, double rawDuration);

// The canvas for a look's shape: 480 wide.
QSize canvas(const KivoLook& fitted);

// Why the pictures could not be drawn when the frame at `seconds` of `movie` did not
// read, `error` saying why; the time as the app's clock shows lengths.
Failure unreadableFrame(const QString& movie, double seconds, const QString& error);

// Draws the pictures in file order; only the poster with `posterOnly`.
std::expected<QList<QImage>, Failure> draw(const QString& movie, const KivoEdits& edits,
    const std::optional<QString>& wallpaper, bool posterOnly, const Stage& stage = Stage::look());
std::expected<QImage, Failure> poster(const QString& movie, const KivoEdits& edits,
    const std::optional<QString>& wallpaper, const Stage& stage = Stage::look());

// Writes the images beside the movie through a partial file; returns the file's path.
std::expected<QString, Failure> store(const QList<QImage>& images, const QString& movie);
bool isStale(const QString& movie);
std::optional<Thumbs> read(const QString& movie);

} // namespace KivoThumbs
