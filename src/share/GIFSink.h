#pragma once

#include "share/FrameSink.h"

#include <QSizeF>

#include <memory>
#include <optional>

namespace platform::media
{
class GifWriter;
}

// Writes an animated GIF that loops forever. A frame is held until the next one comes,
// since its delay is the time until then.
class GIFSink final : public FrameSink
{
public:
    // Throws ShareRender::Failure. `capacity` is the number of frames expected; the file
    // grows as needed, so it only sizes nothing here.
    GIFSink(const QString& url, QSizeF canvas, double fps, int capacity);
    ~GIFSink() override;

    void append(const QImage& image, double at, const ShareRender::StopFlag& stop) override;
    bool finish(const ShareRender::StopFlag& stop) override;
    void cancel() override;
    double soundSeconds() const override { return 0; }

    // Writes the pending frame, shown until `nextAt` (or one slot for the last frame).
    void flush(std::optional<double> nextAt);

    // The delay of a frame in hundredths: from the end of the frames already written to
    // the next frame's time, both rounded, so rounding never adds up over a long GIF;
    // never below the shortest delay players honour.
    static int delayCentiseconds(int64_t writtenEnd, double nextAt);

private:
    struct Pending {
        QImage image;
        double outT = 0;
    };
    std::unique_ptr<platform::media::GifWriter> destination;
    QSizeF canvas;
    std::optional<Pending> pending;
    double slot = 0;
    // Where the frames written so far end, in hundredths of a second; set by the first.
    std::optional<int64_t> writtenEnd;
};
