#pragma once

#include "ui/windows/TitledWindowController.h"

#include <functional>

namespace Surfaces
{

// The first-run window's controller. Main thread only.
class FirstRunWindowController : public TitledWindowController
{
    Q_OBJECT

public:
    static FirstRunWindowController& shared();

    // What the window asks of the first-run model; set where the model is made.
    struct ModelHooks {
        std::function<void()> start; // the window is opening: read the rows, start polling
        std::function<void()> stopPolling; // the window went away
        std::function<void()> dismiss; // the person closed the window before the end
    };
    ModelHooks model;

    // Opens the first-run window and brings it forward.
    void show();

    // The model's own close, at the end of the first run: the window goes away and the
    // model opens what comes next.
    void finish();
    // The model's wish to be seen (a permission changed): the window comes forward when
    // it is shown, and stays hidden otherwise.
    void bringForward();

    // Between the model's own close and the resulting didClose().
    bool isFinishing() const { return finishing_; }

    // Lays the first run's view into its window; the plain window when unset.
    std::function<void(QQuickWindow&)> fillWindow;

    // Joins the app's first-run model and view to this window: the model's close and
    // bringForward come here, the window's opening and closing go to the model.
    void useSharedModel();

private:
    FirstRunWindowController();
    void willShow() override;
    void didClose() override;
    QQuickWindow* make() override;

    bool finishing_ = false;
};

} // namespace Surfaces
