import QtQuick
import Qt5Compat.GraphicalEffects

// The blur of a focus transition: a Gaussian of deviation `amount` / 2 reaching `amount`
// points either side. The kernel itself never changes (its most reach, at a deviation of
// half that); only how far apart its taps stand follows `amount`. So its shader is built
// once, and no step of an animation, nor the order in which a step's values arrive,
// hands the blur a kernel whose weights vanish to nothing and build a shader of NaNs.
GaussianBlur {
    // Points; what is not a finite number counts as no blur.
    property real amount: 0
    readonly property int most: 9

    samples: 2 * most + 1
    deviation: most / 2
    radius: isFinite(amount) ? Math.max(0, Math.min(amount, most)) : 0
    transparentBorder: true
}
