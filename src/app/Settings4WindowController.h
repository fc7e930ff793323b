#pragma once

#include "ui/windows/TitledWindowController.h"

#include <functional>
#include <optional>

namespace Surfaces
{

// The settings window's controller: the settings view over the shared settings model,
// refreshed on every showing. Main thread only.
class Settings4WindowController : public TitledWindowController
{
    Q_OBJECT

public:
    static Settings4WindowController& shared();

    // Opens the settings window on `tab` ("general", "recording", "files"), or on the tab
    // it showed last when none is given.
    void show(std::optional<QString> tab = std::nullopt);

    // The tab the window shows.
    QString tab() const;

    // Reads every setting afresh; run on each opening.
    std::function<void()> refresh;

private:
    Settings4WindowController();
    void willShow() override;
    QQuickWindow* make() override;

    bool paneIsFresh_ = false;
};

} // namespace Surfaces
