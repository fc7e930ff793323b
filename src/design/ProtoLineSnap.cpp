#include "design/ProtoLineSnap.h"

#include <algorithm>
#include <cmath>

double ProtoLineSnap::slack(double m, double l, double s)
{
    if (!(l > 0) || !(m > 0) || !std::isfinite(m) || !std::isfinite(l) || !std::isfinite(s))
        return 0;
    const double n = std::max(1.0, std::floor((m + s) / (l + s) + 0.000001));
    const double d = m - (n * l + (n - 1) * s);
    return d > 0.001 && d < 1 ? d : 0;
}
