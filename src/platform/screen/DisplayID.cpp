#include "platform/screen/DisplayID.h"

#include <QByteArray>
#include <QScreen>

namespace platform::screen
{

quint32 displayID(const QString& monitorName)
{
    constexpr quint32 kFnvOffsetBasis = 2166136261u;
    constexpr quint32 kFnvPrime = 16777619u;
    quint32 hash = kFnvOffsetBasis;
    for (const char byte : monitorName.toUtf8()) {
        hash ^= quint8(byte);
        hash *= kFnvPrime;
    }
    return hash;
}

quint32 displayID(const QScreen& screen)
{
    return displayID(screen.name());
}

} // namespace platform::screen
