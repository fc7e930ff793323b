#pragma once

#include <QImage>

namespace platform::screen
{

// A picture (ARGB32 premultiplied) on the kernel's huge pages where it may have them: a
// picture of a screen is megabytes, and mapping it page by page on its first use costs
// tens of milliseconds of processor time (far more in some virtual machines), which a
// starved recording pays in pictures. Smaller than one huge page, it is an ordinary one.
// Its memory is a mapping of its own, given back whole with the picture, so the hint never
// stays on memory the allocator hands out again. Null when no memory was to be had.
QImage hugePagePicture(int width, int height);

} // namespace platform::screen
