#pragma once

#include "capture/KivoFailure.h"
#include "platform/permissions/Permissions.h"
#include "recording/values/InputTrouble.h"

#include <QString>

#include <optional>

// What the failure alert and the menu-bar item say about a recording failure, with at
// most one fix.
struct FailureAdvice {
    class Fix
    {
    public:
        enum class Kind { openSettings, none, relaunch };
        static Fix openSettings(InputService service) { return Fix(Kind::openSettings, service); }
        static Fix none() { return Fix(Kind::none, InputService::mic); }
        static Fix relaunch() { return Fix(Kind::relaunch, InputService::mic); }
        Kind kind() const { return kind_; }
        std::optional<InputService> service() const
        {
            return kind_ == Kind::openSettings ? std::optional(service_) : std::nullopt;
        }
        // The button: "Open <pane> settings" where that opens something, "Relaunch Kivo",
        // or none.
        std::optional<QString> title() const;
        bool operator==(const Fix&) const = default;

    private:
        Fix(Kind kind, InputService service)
            : kind_(kind)
            , service_(service)
        {
        }
        Kind kind_;
        InputService service_;
    };

    QString headline;
    QString body;
    Fix fix = Fix::none();
    bool operator==(const FailureAdvice&) const = default;

    // What the platform tells of a refused screen or camera, for the words of the fix.
    struct Refusals {
        std::optional<platform::permissions::ScreenRefusal> screen;
        std::optional<platform::permissions::CameraRefusal> camera;
    };

    // Reads the refusals from the platform when the failure is one of them.
    static FailureAdvice advice(const KivoFailure& failure, bool screenGranted);
    static FailureAdvice advice(const KivoFailure& failure, bool screenGranted, const Refusals& why);
};

namespace InputServices
{
// The settings pane a service's fix names: "Microphone", ..., none for sound.
std::optional<QString> paneName(InputService service);
// Whether openSettings opens something for a service: Linux desktops have no privacy
// panes, so only the microphone and sound have a place to go, the desktop's sound
// settings, where they are installed.
bool canOpenSettings(InputService service);
// Opens that place; does nothing where there is none (the text then says what to do).
void openSettings(InputService service);
} // namespace InputServices
