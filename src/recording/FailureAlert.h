#pragma once

#include "capture/KivoFailure.h"
#include "recording/FailureAdvice.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the failure alert needs of the recording controller.
class FailureAlertHost
{
public:
    virtual ~FailureAlertHost() = default;
    // The failure while the phase is failed; none in every other phase.
    virtual std::optional<KivoFailure> failure() const = 0;
    // True while the app is quitting: no alert then.
    virtual bool isTerminating() const = 0;
    // From any failed phase back to idle; nothing in other phases.
    virtual void dismissFailure() = 0;
    // Schedules a relaunch and asks the app to quit; false when none could be scheduled.
    virtual bool relaunch() = 0;
};

// The modal alert that tells the person about one failure, with at most one fix.
namespace FailureAlert
{

// What the window shows: the message, the informative text, and the buttons in order
// (the fix's button first when there is one, then "OK").
struct Content {
    QString headline;
    QString body;
    QStringList buttons;
    bool operator==(const Content&) const = default;
};

// Brings the app to the front, runs the alert modally and answers the index of the
// pressed button. Other main-thread work goes on while it runs.
using Dialog = std::function<int(const Content&)>;

// The window that runs the alert; until one is set, failures are left in place for
// the menu-bar item to tell.
void setDialog(Dialog dialog);

// True while an alert is up; only touched on the main thread.
bool isPresenting();

Content content(const FailureAdvice& advice);

// Shows `failure` and does what the pressed button asks; returns when that is done.
// Clears the failure unless a newer one replaced it or a relaunch could not be
// scheduled.
void show(const KivoFailure& failure, FailureAlertHost& controller, bool screenGranted);

} // namespace FailureAlert

// Follows the controller's state for the whole run and shows each failure once.
class FailureAlertPresenter : public QObject
{
    Q_OBJECT

public:
    // `screenGranted` answers whether screen recording is granted now; by default the
    // platform's answer.
    explicit FailureAlertPresenter(std::function<bool()> screenGranted = {}, QObject* parent = nullptr);

    // Once at launch; a failure already set is presented at once. A second call
    // follows the new controller instead.
    void startFollowingState(FailureAlertHost& controller);

public slots:
    // The controller's phase or isTerminating changed. Presenting waits for a later
    // turn of the event loop, so it reads the values as they stand after the change.
    void stateChanged();

private:
    void presentIfNeeded();

    FailureAlertHost* controller = nullptr;
    std::function<bool()> screenGranted;
    bool queued = false;
};
