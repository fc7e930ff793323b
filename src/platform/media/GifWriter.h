#pragma once

#include "platform/media/MediaError.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <expected>
#include <memory>

namespace platform::media
{

// Writes an animated GIF that loops forever. Every frame gets a palette of its own,
// made for its colours and dithered, and is shown for the delay it is given.
//
// Threads: one writer is used from one thread.
class GifWriter
{
public:
    // The shortest delay players honour; shorter ones are raised to it.
    static constexpr int kMinDelayCentiseconds = 2;

    // Creates the file (failing when anything is at the path) and writes its header.
    static std::expected<std::unique_ptr<GifWriter>, MediaError> start(const QString& path, QSize size);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // One frame, shown for `delayCentiseconds`. A frame of another size is scaled to fit.
    std::expected<void, MediaError> appendFrame(const QImage& image, int delayCentiseconds);
    // Writes what is held and closes the file.
    std::expected<void, MediaError> finish();
    // Closes the file as it is; the file is not removed.
    void cancel();

    QSize size() const;

    struct Engine;

private:
    explicit GifWriter(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> engine_;
};

} // namespace platform::media
