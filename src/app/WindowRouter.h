#pragma once

#include "ui/recording/StagedMoment.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct ChangelogEntry;
namespace Surfaces
{
struct ShareTarget;
}

// The one place that opens windows: a caller names where it wants to go and the
// router picks the window. Main thread only.
class WindowRouter
{
public:
    // Where a caller wants to go; the cases with a payload first.
    class Destination
    {
    public:
        enum class Kind { whatsNew, recordPanel, stagedMoment, share, home, settings, firstRun, goLive, liveBar };

        struct WhatsNew {
            bool justUpdated = false; // the header for an update just installed
            std::shared_ptr<const ChangelogEntry> highlighting; // the release just installed; null for none
        };
        struct RecordPanel {
            std::optional<QString> tip; // one line for the panel
        };

        static Destination whatsNew(bool justUpdated, std::shared_ptr<const ChangelogEntry> highlighting = nullptr)
        {
            return Destination(WhatsNew { justUpdated, std::move(highlighting) });
        }
        static Destination recordPanel(std::optional<QString> tip = std::nullopt)
        {
            return Destination(RecordPanel { std::move(tip) });
        }
        static Destination stagedMoment(Surfaces::StagedMoment::Request request)
        {
            return Destination(std::move(request));
        }
        static Destination share(std::shared_ptr<const Surfaces::ShareTarget> target)
        {
            return Destination(std::move(target));
        }
        static Destination home() { return Destination(Plain<Kind::home> {}); }
        static Destination settings() { return Destination(Plain<Kind::settings> {}); }
        static Destination firstRun() { return Destination(Plain<Kind::firstRun> {}); }
        static Destination goLive() { return Destination(Plain<Kind::goLive> {}); }
        static Destination liveBar() { return Destination(Plain<Kind::liveBar> {}); }

        Kind kind() const { return Kind(payload_.index()); }
        // The payload of the matching kind; null for another kind.
        const WhatsNew* whatsNewPayload() const { return std::get_if<WhatsNew>(&payload_); }
        const RecordPanel* recordPanelPayload() const { return std::get_if<RecordPanel>(&payload_); }
        const Surfaces::StagedMoment::Request* stagedMomentRequest() const
        {
            return std::get_if<Surfaces::StagedMoment::Request>(&payload_);
        }
        const Surfaces::ShareTarget* shareTarget() const
        {
            const auto* target = std::get_if<std::shared_ptr<const Surfaces::ShareTarget>>(&payload_);
            return target ? target->get() : nullptr;
        }

        // The case's name, for log lines.
        static const char* name(Kind kind);

    private:
        template <Kind K> struct Plain {
        };
        // Alternatives in the order of Kind.
        using Payload = std::variant<WhatsNew, RecordPanel, Surfaces::StagedMoment::Request,
            std::shared_ptr<const Surfaces::ShareTarget>, Plain<Kind::home>, Plain<Kind::settings>,
            Plain<Kind::firstRun>, Plain<Kind::goLive>, Plain<Kind::liveBar>>;

        explicit Destination(Payload payload)
            : payload_(std::move(payload))
        {
        }

        Payload payload_;
    };

    using Presenter = std::function<void(const Destination&)>;

    static WindowRouter& shared();

    // What every caller invokes to open a window, read at each call, so a replacement
    // takes effect for every later call. Starts as the router's own table.
    Presenter presenter;

private:
    WindowRouter();
    static void present(const Destination& destination);
};
