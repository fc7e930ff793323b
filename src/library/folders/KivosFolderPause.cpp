#include "library/folders/KivosFolderPause.h"

#include <atomic>

namespace
{
std::atomic<int> gHolds { 0 };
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
}

KivosFolderPause::Hold::~Hold()
{
    if (--gHolds == 0)
        emit instance().resumed();
}
