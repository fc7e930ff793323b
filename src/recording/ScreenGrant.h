#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace platform
{
class Defaults;
}

// What the app remembers across launches about asking for screen recording.
struct ScreenGrantMemory {
    enum class Launch { askedAwaitingLaunch, askedAfterReset, granted, neverAsked };

    static inline const QString kAskedAwaitingLaunch = QStringLiteral("screenGrant.askedAwaitingLaunch");
    static inline const QString kResetTried = QStringLiteral("screenGrant.resetTried");

    platform::Defaults* defaults = nullptr;

    // The verdict at launch; a grant clears both keys.
    Launch launch(bool granted) const;
};

// Screen recording access of this process. On X11 it is granted whenever the display
// offers MIT-SHM and Composite. No grant goes stale and there is nothing to reset: a display
// still refused after Turn on and a relaunch lacks an extension, and the fix is the X server's.
class ScreenGrant : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool usableInThisProcess READ usableInThisProcess NOTIFY usableChanged)
    Q_PROPERTY(int stale READ staleValue NOTIFY staleChanged)

public:
    // Still refused after asking and relaunching: the person turns the extensions on.
    enum class Stale { manualSteps };
    // The stage's name as the logs and the refusals give it.
    static QString name(Stale stale);

    ScreenGrant(bool grantedAtLaunch, platform::Defaults& defaults, QObject* parent = nullptr);

    // Made on first use, from the platform's answer at that moment.
    static ScreenGrant& shared();

    bool usableInThisProcess() const { return usable; }
    // The grant was withdrawn while Kivo runs: it stops counting at once, and a new grant
    // reaches only a new process.
    void withdraw();
    std::optional<Stale> stale() const { return stale_; }
    int staleValue() const { return stale_ ? int(*stale_) : -1; }
    const ScreenGrantMemory& memory() const { return memory_; }

    // Once at launch: logs the verdict and marks a display still refused after a relaunch.
    void start();

signals:
    void staleChanged();
    void usableChanged();

private:
    void setStale(std::optional<Stale> value);

    bool usable;
    std::optional<Stale> stale_;
    ScreenGrantMemory memory_;
};
