#include "recording/RecordPreflight.h"

#include "capture/CaptureDefaults.h"
#include "platform/defaults/Defaults.h"
#include "platform/permissions/Permissions.h"

namespace RecordPreflight
{

namespace
{

int mediaStatus(platform::permissions::Status status)
{
    switch (status) {
    case platform::permissions::Status::notDetermined:
        return 0;
    case platform::permissions::Status::denied:
        return 2;
    case platform::permissions::Status::granted:
        return 3;
    }
    return 0;
}

bool screenBlocked(const Conditions& c)
{
    return !c.subjectIsDevice && (!c.screenGranted || !c.screenUsable);
}

std::optional<InputTrouble::Cause> mediaCause(int status)
{
    if (status == 3)
        return std::nullopt;
    return status == 0 ? InputTrouble::Cause::notAsked : InputTrouble::Cause::blocked;
}

} // namespace

Conditions Conditions::current(bool subjectIsDevice, bool screenUsable)
{
    using platform::permissions::Status;
    const platform::Defaults& defaults = platform::Defaults::standard();
    Conditions c;
    c.micWanted = CaptureDefaults::wants(CaptureDefaults::Key::mic, defaults);
    c.micStatus = mediaStatus(platform::permissions::microphone());
    c.cameraWanted = CaptureDefaults::wants(CaptureDefaults::Key::camera, defaults);
    c.cameraStatus = mediaStatus(platform::permissions::camera());
    c.subjectIsDevice = subjectIsDevice;
    c.screenGranted = platform::permissions::screenRecording() == Status::granted;
    c.screenUsable = screenUsable;
    c.keycapsWanted = CaptureDefaults::wants(CaptureDefaults::Key::keycaps, defaults);
    switch (platform::permissions::inputMonitoring()) {
    case Status::granted:
        c.keycapsAccess = 0;
        break;
    case Status::notDetermined:
        c.keycapsAccess = 1;
        break;
    case Status::denied:
        c.keycapsAccess = 2;
        break;
    }
    return c;
}

std::vector<InputService> inputsToRequest(const Conditions& c)
{
    if (screenBlocked(c))
        return {};
    std::vector<InputService> list;
    if (c.micWanted && c.micStatus == 0)
        list.push_back(InputService::mic);
    if ((c.subjectIsDevice || c.cameraWanted) && c.cameraStatus == 0)
        list.push_back(InputService::camera);
    return list;
}

std::vector<InputTrouble> blockedLines(const Conditions& c)
{
    if (screenBlocked(c))
        return {};
    std::vector<InputTrouble> lines;
    if (c.micWanted)
        if (const auto cause = mediaCause(c.micStatus))
            lines.push_back({ InputService::mic, *cause });
    if (!c.subjectIsDevice && c.cameraWanted)
        if (const auto cause = mediaCause(c.cameraStatus))
            lines.push_back({ InputService::camera, *cause });
    if (c.keycapsWanted && c.keycapsAccess != 0)
        lines.push_back({ InputService::keycaps,
            c.keycapsAccess == 1 ? InputTrouble::Cause::notAsked : InputTrouble::Cause::blocked });
    return lines;
}

void request(const std::vector<InputService>&) { }

} // namespace RecordPreflight
