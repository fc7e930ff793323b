#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <variant>

namespace platform::bus
{
class DistributedCenter;
}

// Tells the other apps of the suite whether Kivo is idle, recording or paused, through
// the notification "app.kivo.recording": "idle", "rolling <start>" (seconds since 1970,
// pauses left out) or "paused <elapsed seconds>".
class RecBeacon : public QObject
{
    Q_OBJECT

public:
    static inline const QString name = QStringLiteral("app.kivo.recording");

    // What the beacon follows: the recording controller.
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual bool isRolling() const = 0;
        virtual bool isPaused() const = 0;
        // Seconds recorded so far, pauses left out.
        virtual double elapsed() const = 0;
    };

    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Rolling {
        double since; // seconds since 1970
        bool operator==(const Rolling&) const = default;
    };
    struct Paused {
        double elapsed;
        bool operator==(const Paused&) const = default;
    };
    using Reading = std::variant<Idle, Rolling, Paused>;

    // `now` answers seconds since 1970; by default the system clock.
    explicit RecBeacon(
        platform::bus::DistributedCenter& center, std::function<double()> now = {}, QObject* parent = nullptr);

    // The payload for a state, `now` in seconds since 1970.
    static QString payload(bool rolling, bool paused, double elapsed, double now);
    // How a receiver reads a beacon, by the suite's one rule: pieces split at runs of
    // spaces (spaces at either end ignored), exactly two of them. Anything it cannot read
    // is idle.
    static Reading read(const QString& beacon);

    // Once at launch; posts the current state at once ("idle" when nothing records).
    void startFollowingState(Source& source);
    const QString& lastPayload() const { return last; }

public slots:
    // The controller's phase, pause or elapsed time changed; the beacon reads them on a
    // later turn of the event loop.
    void stateChanged();

private:
    void follow();
    void post(const QString& p);

    platform::bus::DistributedCenter& center;
    std::function<double()> now;
    Source* source = nullptr;
    QString last;
};
