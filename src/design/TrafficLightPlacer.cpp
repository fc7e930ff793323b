#include "design/TrafficLightPlacer.h"

namespace Surfaces
{

void TrafficLightPlacer::apply(QWindow*) const { }

} // namespace Surfaces
