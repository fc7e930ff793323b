#pragma once

#include <QObject>
#include <QString>

#include <functional>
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
// can be recorded, and no grant goes stale, so the stale-grant fixes stay dormant; they
// are kept for desktops whose grants can (portals).
class ScreenGrant : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool usableInThisProcess READ usableInThisProcess NOTIFY usableChanged)
    Q_PROPERTY(int stale READ staleValue NOTIFY staleChanged)

public:
    enum class Stale { offerReset, resetting, resetDone, manualSteps };
    // The stage's name as the logs and the refusals give it.
    static QString name(Stale stale);
    // Runs the reset for a bundle id and answers an error text, or none on success.
    using ResetRunner = std::function<std::optional<QString>(const QString& bundleID)>;

    ScreenGrant(bool grantedAtLaunch, platform::Defaults& defaults, ResetRunner resetRunner = {},
        std::function<void()> requestAccess = {}, QObject* parent = nullptr);

    // Made on first use, from the platform's answer at that moment.
    static ScreenGrant& shared();

    bool usableInThisProcess() const { return usable; }
    // The grant was withdrawn while Kivo runs: it stops counting at once, and a new grant
    // reaches only a new process.
    void withdraw();
    std::optional<Stale> stale() const { return stale_; }
    int staleValue() const { return stale_ ? int(*stale_) : -1; }
    const ScreenGrantMemory& memory() const { return memory_; }

    // Once at launch: logs the verdict and offers the fix a stale grant needs.
    void start();
    // The record panel's reset fix; at most once per offer.
    void resetForThisApp();
    // The default reset runner: "/usr/bin/tccutil reset ScreenCapture <id>".
    static std::optional<QString> runTCCReset(const QString& bundleID);

signals:
    void staleChanged();
    void usableChanged();

private:
    void setStale(std::optional<Stale> value);

    bool usable;
    std::optional<Stale> stale_;
    ScreenGrantMemory memory_;
    ResetRunner resetRunner;
    std::function<void()> requestAccess;
};
