#include "ui/editor/strip/StripWorker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace Surfaces::strip
{

namespace
{
// Niceness added to a worker thread (Linux keeps it per thread).
constexpr int kNicer = 10;

id_t thread()
{
    return id_t(::syscall(SYS_gettid));
}
} // namespace

LowerPriority::LowerPriority()
{
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread());
    if (errno != 0)
        return;
    before_ = now;
    changed_ = ::setpriority(PRIO_PROCESS, thread(), now + kNicer) == 0;
}

LowerPriority::~LowerPriority()
{
    // Lowering the niceness again needs a privilege an ordinary user may lack; a pool
    // thread then simply stays nicer.
    if (changed_)
        ::setpriority(PRIO_PROCESS, thread(), before_);
}

} // namespace Surfaces::strip
