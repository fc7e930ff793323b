import QtQuick

// A capsule as wide and high as given (a disc when both are equal), for a control's
// containment mask: true inside the rounded shape only.
QtObject {
    property real width: 0
    property real height: 0

    function contains(point: point): bool {
        const r = Math.min(width, height) / 2
        if (r <= 0)
            return false
        // The nearest point of the capsule's spine, then the distance to it.
        const cx = Math.max(r, Math.min(width - r, point.x))
        const cy = Math.max(r, Math.min(height - r, point.y))
        const dx = point.x - cx
        const dy = point.y - cy
        return dx * dx + dy * dy <= r * r
    }
}
