#include "ui/main-window/MainWindow4Controller.h"

namespace Surfaces
{

MainWindow4Controller& MainWindow4Controller::shared()
{
    static MainWindow4Controller controller;
    return controller;
}

} // namespace Surfaces
