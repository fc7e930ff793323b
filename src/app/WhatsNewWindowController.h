#pragma once

#include "ui/update/WhatsNewModel.h"
#include "ui/windows/TitledWindowController.h"
#include "updates/Changelog.h"

#include <optional>

namespace Surfaces
{

// The What's New window's controller: one window at a time, one model for the whole
// run. A closed window is gone: the next one opens fresh, at its size, centred and at the
// top of the list. Main thread only.
class WhatsNewWindowController : public TitledWindowController
{
    Q_OBJECT

public:
    static WhatsNewWindowController& shared();

    // Opens the window, or brings it forward with the new header.
    void show(bool justUpdated, std::optional<ChangelogEntry> highlighting);

    WhatsNewModel& model() { return model_; }

private:
    WhatsNewWindowController();
    QQuickWindow* make() override;
    void didClose() override;
    bool minimizable() const override { return false; }

    WhatsNewModel model_;
};

} // namespace Surfaces
