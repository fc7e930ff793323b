#include "app/UpdateWindowController.h"

#include "app/UpdateChecker.h"
#include "ui/update/qml/UpdateViewModule.h"

namespace Surfaces
{

namespace choice = platform::update::choice;

UpdateWindowController& UpdateWindowController::shared()
{
    static UpdateWindowController* controller = new UpdateWindowController;
    return *controller;
}

UpdateWindowController::UpdateWindowController()
    : TitledWindowController(Look { QStringLiteral("Kivo Update"), QSize(540, 380), QSize(480, 320), false })
{
    model_.pressed = [this](int place) { pressed(place); };
}

QQuickWindow* UpdateWindowController::make()
{
    return UpdateViewModule::makeWindow(engine(), model_, look().size);
}

void UpdateWindowController::clearAnswers()
{
    reply_ = nullptr;
    cancel_ = nullptr;
}

void UpdateWindowController::showUpdateFound(const platform::update::AppcastItem& item, int, Reply reply)
{
    clearAnswers();
    version_ = item.displayVersion;
    reply_ = std::move(reply);
    model_.show(UpdateWindowPhase::offer, version_, item.notes);
    present(true);
}

void UpdateWindowController::showDownloadStarted(
    const platform::update::AppcastItem& item, std::function<void()> cancel)
{
    clearAnswers();
    version_ = item.displayVersion;
    cancel_ = std::move(cancel);
    model_.show(UpdateWindowPhase::downloading, version_);
    present(true);
}

void UpdateWindowController::showDownloadProgress(qint64 received, qint64 expected)
{
    model_.setProgress(received, expected);
}

void UpdateWindowController::showExtracting()
{
    clearAnswers();
    model_.show(UpdateWindowPhase::unpacking, version_);
}

void UpdateWindowController::showReadyToInstall(const platform::update::AppcastItem& item, Reply reply)
{
    clearAnswers();
    version_ = item.displayVersion;
    reply_ = std::move(reply);
    model_.show(UpdateWindowPhase::ready, version_);
    present(true);
}

void UpdateWindowController::showInstalling(const platform::update::AppcastItem& item)
{
    clearAnswers();
    version_ = item.displayVersion;
    model_.show(UpdateWindowPhase::installing, version_);
}

void UpdateWindowController::showUpdateNotFound()
{
    clearAnswers();
    model_.show(UpdateWindowPhase::upToDate, version_);
    present(true);
}

void UpdateWindowController::showError(const platform::update::UpdateError& error)
{
    clearAnswers();
    model_.show(UpdateWindowPhase::failed, version_, {}, UpdateChecker::humanReason(error));
    present(true);
}

void UpdateWindowController::dismiss()
{
    clearAnswers();
    dismissing_ = true;
    close();
    dismissing_ = false;
}

void UpdateWindowController::bringForward()
{
    if (isShown())
        present(true);
}

void UpdateWindowController::pressed(int place)
{
    const UpdateWindowPhase phase = model_.phase();
    if (phase == UpdateWindowPhase::offer || phase == UpdateWindowPhase::ready) {
        Reply reply = std::move(reply_);
        clearAnswers();
        if (reply)
            reply(place == 0 ? choice::skip : place == 1 ? choice::later : choice::install);
        return;
    }
    if (phase == UpdateWindowPhase::downloading) {
        auto cancel = std::move(cancel_);
        clearAnswers();
        if (cancel)
            cancel();
        return;
    }
    close();
}

void UpdateWindowController::didClose()
{
    if (dismissing_)
        return;
    // Closing the window answers its question the gentle way.
    if (reply_) {
        Reply reply = std::move(reply_);
        clearAnswers();
        reply(choice::later);
    } else if (cancel_) {
        auto cancel = std::move(cancel_);
        clearAnswers();
        cancel();
    }
}

} // namespace Surfaces
