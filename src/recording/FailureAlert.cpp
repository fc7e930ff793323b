#include "recording/FailureAlert.h"

#include "platform/permissions/Permissions.h"

#include <QTimer>

namespace FailureAlert
{

namespace
{
Dialog& dialogSlot()
{
    static Dialog dialog;
    return dialog;
}
bool presenting = false;
} // namespace

void setDialog(Dialog dialog)
{
    dialogSlot() = std::move(dialog);
}

bool isPresenting()
{
    return presenting;
}

Content content(const FailureAdvice& advice)
{
    Content c { advice.headline, advice.body, {} };
    if (const auto title = advice.fix.title())
        c.buttons << *title;
    c.buttons << QStringLiteral("OK");
    return c;
}

void show(const KivoFailure& failure, FailureAlertHost& controller, bool screenGranted)
{
    if (presenting || !dialogSlot())
        return;
    presenting = true;
    const FailureAdvice advice = FailureAdvice::advice(failure, screenGranted);
    // Copied so a dialog replaced while this one runs cannot pull it from under us.
    const Dialog dialog = dialogSlot();
    const int pressed = dialog(content(advice));

    if (pressed == 0 && advice.fix.title()) {
        switch (advice.fix.kind()) {
        case FailureAdvice::Fix::Kind::relaunch:
            if (!controller.relaunch()) {
                presenting = false;
                return;
            }
            break;
        case FailureAdvice::Fix::Kind::openSettings:
            InputServices::openSettings(*advice.fix.service());
            break;
        case FailureAdvice::Fix::Kind::none:
            break;
        }
    }
    if (controller.failure() == failure)
        controller.dismissFailure();
    presenting = false;
}

} // namespace FailureAlert

FailureAlertPresenter::FailureAlertPresenter(std::function<bool()> screenGranted, QObject* parent)
    : QObject(parent)
    , screenGranted(std::move(screenGranted))
{
    if (!this->screenGranted)
        this->screenGranted
            = [] { return platform::permissions::screenRecording() == platform::permissions::Status::granted; };
}

void FailureAlertPresenter::startFollowingState(FailureAlertHost& host)
{
    controller = &host;
    stateChanged();
}

void FailureAlertPresenter::stateChanged()
{
    // Changes in one turn of the event loop make one look at the state, not one alert each.
    if (queued)
        return;
    queued = true;
    QTimer::singleShot(0, this, [this] {
        queued = false;
        presentIfNeeded();
    });
}

void FailureAlertPresenter::presentIfNeeded()
{
    if (!controller)
        return;
    const std::optional<KivoFailure> failure = controller->failure();
    if (!failure || FailureAlert::isPresenting() || controller->isTerminating())
        return;
    FailureAlert::show(*failure, *controller, screenGranted());
    const std::optional<KivoFailure> now = controller->failure();
    if (now && *now != *failure)
        presentIfNeeded();
}
