#pragma once

#include "platform/update/Updater.h"
#include "ui/update/UpdateWindowModel.h"
#include "ui/windows/TitledWindowController.h"

namespace Surfaces
{

// The updater's windows as one kit window: the offer, the progress, the install and
// relaunch, up to date and failures. Closing it answers what it asked: Later for an
// offer or a ready update, Cancel for a download. Main thread only.
class UpdateWindowController : public TitledWindowController, public platform::update::UpdateUserDriver
{
    Q_OBJECT

public:
    static UpdateWindowController& shared();
    UpdateWindowController();

    UpdateWindowModel& model() { return model_; }

    void showUpdateFound(const platform::update::AppcastItem& item, int stage, Reply reply) override;
    void showDownloadStarted(const platform::update::AppcastItem& item, std::function<void()> cancel) override;
    void showDownloadProgress(qint64 received, qint64 expected) override;
    void showExtracting() override;
    void showReadyToInstall(const platform::update::AppcastItem& item, Reply reply) override;
    void showInstalling(const platform::update::AppcastItem& item) override;
    void showUpdateNotFound() override;
    void showError(const platform::update::UpdateError& error) override;
    void dismiss() override;
    void bringForward() override;

private:
    QQuickWindow* make() override;
    void didClose() override;
    void pressed(int place);
    void clearAnswers();

    UpdateWindowModel model_;
    QString version_;
    Reply reply_;
    std::function<void()> cancel_;
    bool dismissing_ = false;
};

} // namespace Surfaces
