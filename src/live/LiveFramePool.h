#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// The buffers live frames are rendered into. A buffer is free again once every copy
// of its image handed out with a frame has been let go, so sinks may keep an image
// as long as they like: the pool simply does not reuse it meanwhile. At most `limit`
// buffers exist; when all are out, the pool refuses rather than waits.
class LiveFramePool
{
public:
    LiveFramePool(QSize size, QImage::Format format, int limit);

    // A free buffer, to be drawn into in place and then handed out as copies (which
    // share its pixels); null when `limit` buffers are out or none can be allocated.
    // The pointer is the pool's own image: draw before handing out a copy, since
    // drawing into a shared image would give it pixels of its own.
    QImage* take();

    // How many buffers are held outside the pool right now.
    int out() const;
    int limit() const { return limit_; }

private:
    QSize size_;
    QImage::Format format_;
    int limit_;
    std::vector<QImage> buffers_;
};
