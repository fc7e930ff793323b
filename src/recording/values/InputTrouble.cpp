#include "recording/values/InputTrouble.h"

namespace InputServices
{

QString rawValue(InputService service)
{
    switch (service) {
    case InputService::mic:
        return QStringLiteral("mic");
    case InputService::camera:
        return QStringLiteral("camera");
    case InputService::keycaps:
        return QStringLiteral("keycaps");
    case InputService::screen:
        return QStringLiteral("screen");
    case InputService::sound:
        return QStringLiteral("sound");
    case InputService::speech:
        return QStringLiteral("speech");
    }
    return {};
}

std::optional<InputService> fromRawValue(const QString& raw)
{
    for (const InputService service : allCases())
        if (rawValue(service) == raw)
            return service;
    return std::nullopt;
}

std::vector<InputService> allCases()
{
    return { InputService::mic, InputService::camera, InputService::keycaps, InputService::screen, InputService::sound,
        InputService::speech };
}

} // namespace InputServices
