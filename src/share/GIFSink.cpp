#include "share/GIFSink.h"

#include "platform/media/GifWriter.h"

#include <QFileInfo>

#include <cmath>

using platform::media::GifWriter;

namespace
{

int64_t centiseconds(double seconds)
{
    const double c = std::round(seconds * 100);
    return std::isfinite(c) ? int64_t(std::clamp(c, -1e15, 1e15)) : 0;
}

} // namespace

GIFSink::GIFSink(const QString& url, QSizeF canvas, double fps, int /*capacity*/)
    : canvas(canvas)
    , slot(1.0 / fps)
{
    const QSize size(int(canvas.width()), int(canvas.height()));
    auto made = GifWriter::start(url, size);
    if (!made)
        throw ShareRender::Failure::writer(
            QStringLiteral("the GIF file could not be created at ") + QFileInfo(url).absolutePath());
    destination = std::move(*made);
}

GIFSink::~GIFSink()
{
    if (destination)
        destination->cancel();
}

int GIFSink::delayCentiseconds(int64_t writtenEnd, double nextAt)
{
    const int64_t delay = centiseconds(nextAt) - writtenEnd;
    return int(std::clamp<int64_t>(delay, GifWriter::kMinDelayCentiseconds, 65535));
}

void GIFSink::append(const QImage& image, double at, const ShareRender::StopFlag& /*stop*/)
{
    if (image.isNull())
        throw ShareRender::Failure::writer(QStringLiteral("a GIF frame could not be drawn"));
    flush(at);
    pending = Pending { image, at };
}

void GIFSink::flush(std::optional<double> nextAt)
{
    if (!pending)
        return;
    if (!writtenEnd)
        writtenEnd = centiseconds(pending->outT);
    const int delay = nextAt ? delayCentiseconds(*writtenEnd, *nextAt)
                             : int(std::clamp<int64_t>(centiseconds(slot), GifWriter::kMinDelayCentiseconds, 65535));
    auto added = destination->appendFrame(pending->image, delay);
    pending.reset();
    if (!added)
        throw ShareRender::Failure::writer(added.error().message);
    *writtenEnd += delay;
}

bool GIFSink::finish(const ShareRender::StopFlag& /*stop*/)
{
    flush(std::nullopt);
    if (!destination->finish())
        throw ShareRender::Failure::writer(QStringLiteral("the GIF could not be finished"));
    return false;
}

void GIFSink::cancel() { }
