#include "platform/text/SystemError.h"

#include <cstring>

namespace SystemError
{

QString text(int code)
{
    if (const char* description = strerrordesc_np(code))
        return QString::fromUtf8(description);
    return QStringLiteral("Unknown error %1").arg(code);
}

} // namespace SystemError
