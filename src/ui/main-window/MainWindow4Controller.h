#pragma once

#include "ui/main-window/MainWindow4Model.h"

#include <QPointer>
#include <QWindow>

namespace Surfaces
{

// The main window's controller. Main thread only.
class MainWindow4Controller
{
public:
    static MainWindow4Controller& shared();

    // The main window; null until it was made.
    QPointer<QWindow> window;
    MainWindow4Model& model() const { return MainWindow4Model::shared(); }
};

} // namespace Surfaces
