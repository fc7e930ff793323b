#pragma once

#include "ui/live/KivoCameraSetupState.h"

#include <QObject>

#include <functional>

class CameraExtensionInstaller;

namespace Surfaces
{

// The camera setup panel's model: the panel's state, made afresh whenever the installer's
// standing changes, and what its buttons do. `close` and `goLive` are the window's to
// replace. Main thread only.
class KivoCameraSetupModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString add READ add NOTIFY stateChanged)
    Q_PROPERTY(QString allow READ allow NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool canGoLive READ canGoLive NOTIFY stateChanged)
    Q_PROPERTY(QString addButton READ addButton NOTIFY stateChanged)
    Q_PROPERTY(bool isProblem READ isProblem NOTIFY stateChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)

public:
    // `isBundled` answers whether this Kivo carries the camera program; with
    // `reduceMotion` the panel changes without its spring.
    KivoCameraSetupModel(CameraExtensionInstaller& installer, std::function<bool()> isBundled, bool reduceMotion,
        QObject* parent = nullptr);

    // Does nothing until the window sets it.
    std::function<void()> close = [] {};
    // Goes live on the whole display; returns at once.
    std::function<void()> goLive;
    // What of the camera program is missing and where it was looked for, said when this
    // Kivo does not carry it; nothing said until the window sets it.
    std::function<QString()> whatIsMissing;

    const KivoCameraSetupState& state() const { return state_; }
    // The state read again, as the view does on every redraw.
    void refresh();

    // A step as the view names it: "waiting", "todo", "done" or "failed".
    static QString stepName(SetupStep step);
    QString add() const { return stepName(state_.add); }
    QString allow() const { return stepName(state_.allow); }
    QString message() const { return state_.message.value_or(QString()); }
    bool busy() const { return state_.busy; }
    bool canGoLive() const { return state_.canGoLive; }
    QString addButton() const { return state_.addButton; }
    bool isProblem() const { return state_.isProblem; }
    bool reduceMotion() const { return reduceMotion_; }

    // Step 1's button: asks the installer to add Kivo Camera.
    Q_INVOKABLE void pressAdd();
    // "Not now" (Esc): only closes.
    Q_INVOKABLE void pressNotNow();
    // "Go live" (Return): closes, then goes live; nothing while going live is not possible yet.
    Q_INVOKABLE void pressGoLive();

signals:
    void stateChanged();

private:
    CameraExtensionInstaller& installer_;
    std::function<bool()> isBundled_;
    const bool reduceMotion_;
    KivoCameraSetupState state_;
};

} // namespace Surfaces
