#include "library/folders/KivosFolderPause.h"

#include <atomic>
#include <shared_mutex>

namespace
{
std::atomic<int> gHolds { 0 };
std::shared_mutex gWrites;
}

KivosFolderPause& KivosFolderPause::instance()
{
    static KivosFolderPause* gate = new KivosFolderPause;
    return *gate;
}

bool KivosFolderPause::isPaused()
{
    return gHolds.load() > 0;
}

KivosFolderPause::Hold::Hold()
{
    instance();
    ++gHolds;
    // A write that began before the pause could otherwise land in the folder mid-move.
    const std::lock_guard drained(gWrites);
}

KivosFolderPause::Hold::~Hold()
{
    if (--gHolds == 0)
        emit instance().resumed();
}

KivosFolderPause::Write::Write()
{
    gWrites.lock_shared();
    allowed_ = !isPaused();
    if (!allowed_)
        gWrites.unlock_shared();
}

KivosFolderPause::Write::~Write()
{
    if (allowed_)
        gWrites.unlock_shared();
}
