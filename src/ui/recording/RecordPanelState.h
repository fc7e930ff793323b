#pragma once

#include "recording/ScreenGrant.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace Surfaces
{

// What the record panel can record.
enum class RecordSource { screen, window, area, iphone };

namespace RecordSources
{
// Every source, in the panel's order.
const std::vector<RecordSource>& allCases();
QString rawValue(RecordSource source);
// None for any text but the four raw values.
std::optional<RecordSource> fromRawValue(const QString& raw);
} // namespace RecordSources

// One window the panel offers to record.
struct WindowChoice {
    quint32 id = 0; // the X window id
    QString title;
    QString app; // empty when the window names no application

    bool operator==(const WindowChoice&) const = default;

    // "Inbox · Mail"; the title alone when the app is empty or the same as the title.
    QString label() const;
};

// The panel's one hint line.
struct RecordHint {
    enum class Fix { openScreenSettings, reopen };

    QString symbol;
    QString text;
    bool isProblem = false;
    std::optional<Fix> fix;

    bool operator==(const RecordHint&) const = default;
};

// What pressing Record does.
struct RecordDecision {
    struct StartWindow {
        quint32 id = 0;
        bool operator==(const StartWindow&) const = default;
    };
    struct StartArea {
        QRectF rect; // global display coordinates
        bool operator==(const StartArea&) const = default;
    };
    struct Explain {
        RecordHint hint;
        bool operator==(const Explain&) const = default;
    };
    struct StartScreen {
        bool operator==(const StartScreen&) const = default;
    };
    struct PickAreaThenStart {
        bool operator==(const PickAreaThenStart&) const = default;
    };
    struct StartIPhone {
        bool operator==(const StartIPhone&) const = default;
    };
    using Value = std::variant<StartWindow, StartArea, Explain, StartScreen, PickAreaThenStart, StartIPhone>;

    Value value;

    bool operator==(const RecordDecision&) const = default;
    bool isExplain() const { return std::holds_alternative<Explain>(value); }
    template <typename T> const T* get() const { return std::get_if<T>(&value); }
};

// Everything the record panel knows; the hint, the decision and the Record button are
// worked out from it on every read.
struct RecordPanelState {
    RecordSource source = RecordSource::screen;
    bool micOn = true;
    std::optional<QString> micName;
    bool camOn = false;
    std::optional<QString> camName;
    std::vector<WindowChoice> windows; // front first
    std::optional<quint32> pickedWindowID;
    std::optional<QString> iPhoneName;
    bool screenGranted = true;
    bool screenUsable = true;
    std::optional<ScreenGrant::Stale> screenStale;
    std::optional<QRectF> area; // global display coordinates

    bool operator==(const RecordPanelState&) const = default;

    RecordHint hint() const;
    RecordDecision decision() const;
    bool recordEnabled() const;
    // The camera is on and the source is not a plugged-in device.
    bool showsSelfView() const { return camOn && source != RecordSource::iphone; }
    std::optional<WindowChoice> pickedWindow() const;
    // Replaces the windows; a pick that is no longer listed is cleared.
    void setWindows(std::vector<WindowChoice> list);

    static RecordHint staleHint(ScreenGrant::Stale stale);
};

} // namespace Surfaces
