#pragma once

#include "edit/StripObject.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/strip/StripLayout.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace Surfaces
{

// The rail's geometry, shared by the strip, its pills and the editor pane's footer.
namespace Rail
{
constexpr double kRowPitch = 22;
constexpr double kPillHeight = 20;
constexpr double kPillTop = 1; // below the top of its row
constexpr double kMinPillWidth = 14;
// Pills wider than this have end grabs of kEndGrab points.
constexpr double kEndGrabsFrom = 24;
constexpr double kEndGrab = 8;
} // namespace Rail

// One placed pill of the rail: the object (its row replaced by the pill's rail row),
// its frame in the strip and which piece of the object it shows (an object split by
// the gaps between clips shows as several pills).
struct RailPill {
    StripObject object;
    QRectF frame;
    int part = 0;

    // "zoom-<id>-0": unique per pill; keys the rail's views.
    QString id() const;
    bool operator==(const RailPill&) const = default;
};

struct RailHit {
    RailPill pill;
    EditorModel::Grab grab = EditorModel::Grab::body;
    bool operator==(const RailHit&) const = default;
};

namespace RailPills
{
// The objects placed on `layout` as pills stacked into rows; none when the layout has
// no room (scale 0). Pills keep the objects' order.
std::vector<RailPill> pills(const QList<StripObject>& objects, const StripLayout& layout);
// The highest row + 1 of the pills, 0 without pills.
int rowCount(const std::vector<RailPill>& pills);
// The pill under `point` (the one drawn last wins) and the part it grabs.
std::optional<RailHit> hit(const std::vector<RailPill>& pills, QPointF point);
// The help text of a pill of `kind`.
QString helpText(StripObject::Kind kind);
} // namespace RailPills

// A straight proportional mapping over the whole recording, used to place things over
// a pill outside the strip.
struct StripGeometry {
    double width = 0;
    double duration = 0;
    QRectF pillFrame(const StripObject& object) const;
};

// The strip's small line icons, drawn in a 24-point box.
namespace StripGlyph
{
enum class Name { zoomIn, fast, blurGrid, mic, scissors, chevronLeft, chevronRight };
QPainterPath path(Name name);
std::optional<Name> fromText(const QString& text);
} // namespace StripGlyph

// How a pill looks, by kind and state.
struct PillLook {
    QColor fill;
    StripGlyph::Name glyph = StripGlyph::Name::zoomIn;
    double glyphSize = 11;
    double glyphStroke = 2.4;
    QColor content; // glyph and label
    QColor border;
    double borderWidth = 0.5;
    QColor grip;

    static PillLook of(StripObject::Kind kind, bool off);
};

} // namespace Surfaces
