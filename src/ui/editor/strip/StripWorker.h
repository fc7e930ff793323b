#pragma once

namespace Surfaces::strip
{

// Lowers the calling thread's scheduling priority while it lives, so that the strip's
// reading never takes the processor from the preview player's threads.
class LowerPriority
{
public:
    LowerPriority();
    ~LowerPriority();
    LowerPriority(const LowerPriority&) = delete;
    LowerPriority& operator=(const LowerPriority&) = delete;

private:
    int before_ = 0;
    bool changed_ = false;
};

} // namespace Surfaces::strip
