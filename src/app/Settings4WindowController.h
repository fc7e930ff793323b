#pragma once

#include "ui/windows/TitledWindowController.h"

#include <functional>
#include <optional>

namespace Surfaces
{

// The settings window's controller. Main thread only.
class Settings4WindowController : public TitledWindowController
{
    Q_OBJECT

public:
    static Settings4WindowController& shared();

    // Opens the settings window on `tab`, or on the tab it showed last when none is given.
    void show(std::optional<QString> tab = std::nullopt);

    // The tab the window shows; empty for the first.
    QString tab() const { return tab_; }

    // Reads every setting afresh; run on each opening. Set by the settings view.
    std::function<void()> refresh;

private:
    Settings4WindowController();
    void willShow() override;

    QString tab_;
};

} // namespace Surfaces
