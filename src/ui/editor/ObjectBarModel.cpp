#include "ui/editor/ObjectBarModel.h"

#include <array>
#include <cmath>

namespace Surfaces
{

namespace
{

constexpr std::array<ZoomLevel, 3> kLevels { ZoomLevel::subtle, ZoomLevel::standard, ZoomLevel::close };
constexpr std::array<PauseSpeed, 3> kSpeeds { PauseSpeed::x2, PauseSpeed::x4, PauseSpeed::x8 };
// A zoom or skip matches a size or speed this closely.
constexpr double kMatch = 0.01;

} // namespace

ObjectBarModel::ObjectBarModel(QObject* parent)
    : QObject(parent)
{
}

void ObjectBarModel::setEditor(QObject* object)
{
    auto* editor = qobject_cast<EditorModel*>(object);
    if (editor == editor_)
        return;
    if (editor_)
        editor_->disconnectFrom(this);
    editor_ = editor;
    if (editor_) {
        connect(editor_, &EditorModel::changed, this, &ObjectBarModel::changed);
        connect(editor_, &EditorModel::selectionChanged, this, &ObjectBarModel::changed);
        connect(&editor_->document(), &KivoDocument::editsChanged, this, &ObjectBarModel::changed);
    }
    emit changed();
}

std::optional<StripObject> ObjectBarModel::object() const
{
    return editor_ ? editor_->selectedObject() : std::nullopt;
}

QString ObjectBarModel::objectID() const
{
    const auto o = object();
    return o ? o->id : QString();
}

QString ObjectBarModel::kind() const
{
    const auto o = object();
    return o ? StripObject::rawValue(o->kind) : QString();
}

QString ObjectBarModel::title() const
{
    const auto o = object();
    return o ? title(*o) : QString();
}

QString ObjectBarModel::glyph() const
{
    const auto o = object();
    return o ? icon(o->kind).glyph : QString();
}

double ObjectBarModel::glyphSize() const
{
    const auto o = object();
    return o ? icon(o->kind).size : 13;
}

double ObjectBarModel::glyphStroke() const
{
    const auto o = object();
    return o ? icon(o->kind).stroke : 2;
}

QString ObjectBarModel::hint() const
{
    const auto o = object();
    return o ? hint(o->kind) : QString();
}

QVariantList ObjectBarModel::segments() const
{
    QVariantList out;
    if (!editor_)
        return out;
    for (const Segment& s : segments(*editor_))
        out.append(QVariantMap { { QStringLiteral("label"), s.label }, { QStringLiteral("on"), s.on } });
    return out;
}

QString ObjectBarModel::removeLabel() const
{
    return editor_ ? editor_->removeLabel() : QString();
}

QList<ObjectBarModel::Segment> ObjectBarModel::segments(const EditorModel& editor)
{
    QList<Segment> out;
    const auto o = editor.selectedObject();
    if (!o)
        return out;
    const KivoDocument& document = editor.document();
    if (o->kind == StripObject::Kind::zoom) {
        const auto id = editor.selectedZoomID();
        const auto zoom = id ? document.zoom(*id) : std::nullopt;
        for (ZoomLevel level : kLevels)
            out.append({ levelLabel(level), zoom && std::abs(zoom->scale - scale(level)) <= kMatch });
    } else if (o->kind == StripObject::Kind::skip) {
        const auto skip = document.skip(o->id);
        for (PauseSpeed speed : kSpeeds)
            out.append({ speedLabel(speed), skip && std::abs(skip->rate - rate(speed)) <= kMatch });
    }
    return out;
}

void ObjectBarModel::choose(int index)
{
    if (!editor_ || index < 0 || index >= 3)
        return;
    const auto& selection = editor_->selection();
    if (!selection)
        return;
    KivoDocument& document = editor_->document();
    if (selection->kind == StripObject::Kind::zoom) {
        if (const auto id = editor_->selectedZoomID())
            document.setZoomLevel(*id, kLevels[static_cast<size_t>(index)]);
    } else if (selection->kind == StripObject::Kind::skip) {
        document.setPauseSpeed(selection->id, kSpeeds[static_cast<size_t>(index)]);
    }
}

void ObjectBarModel::remove()
{
    if (editor_)
        editor_->removeSelected();
}

ObjectBarModel::Icon ObjectBarModel::icon(StripObject::Kind kind)
{
    switch (kind) {
    case StripObject::Kind::zoom:
        return { QStringLiteral("zoomIn"), 13, 2.0 };
    case StripObject::Kind::skip:
        return { QStringLiteral("fast"), 12, 1.8 };
    case StripObject::Kind::clip:
        return { QStringLiteral("scissors"), 13, 2.0 };
    case StripObject::Kind::blur:
        return { QStringLiteral("blurG"), 13, 1.9 };
    case StripObject::Kind::voiceover:
        return { QStringLiteral("mic"), 13, 2.0 };
    }
    return {};
}

QString ObjectBarModel::title(const StripObject& object)
{
    QString prefix;
    switch (object.kind) {
    case StripObject::Kind::zoom:
        prefix = QStringLiteral("Zoom · ");
        break;
    case StripObject::Kind::skip:
        prefix = QStringLiteral("Dead air · ");
        break;
    case StripObject::Kind::clip:
        prefix = QStringLiteral("Clip · ");
        break;
    case StripObject::Kind::blur:
        prefix = QStringLiteral("Blur · ");
        break;
    case StripObject::Kind::voiceover:
        prefix = QStringLiteral("Voiceover · ");
        break;
    }
    // The C locale's "%.1f", whatever the person's locale.
    return prefix + QString::asprintf("%.1f s", object.end - object.start);
}

QString ObjectBarModel::hint(StripObject::Kind kind)
{
    switch (kind) {
    case StripObject::Kind::zoom:
        return QStringLiteral("Drag the frame in the preview to aim it");
    case StripObject::Kind::skip:
        return {};
    case StripObject::Kind::clip:
        return QStringLiteral("Drag it to move it, drag its ends to trim it");
    case StripObject::Kind::blur:
        return QStringLiteral("Drag the box in the preview over what should not ship");
    case StripObject::Kind::voiceover:
        return QStringLiteral("Your mic is lowered under it");
    }
    return {};
}

double ObjectBarModel::scale(ZoomLevel level)
{
    switch (level) {
    case ZoomLevel::subtle:
        return 1.4;
    case ZoomLevel::standard:
        return 1.8;
    case ZoomLevel::close:
        return 2.4;
    }
    return 1.8;
}

QString ObjectBarModel::levelLabel(ZoomLevel level)
{
    QString name;
    switch (level) {
    case ZoomLevel::subtle:
        name = QStringLiteral("Subtle");
        break;
    case ZoomLevel::standard:
        name = QStringLiteral("Standard");
        break;
    case ZoomLevel::close:
        name = QStringLiteral("Close");
        break;
    }
    const double s = scale(level);
    const QString number = s == std::floor(s) ? QString::asprintf("%.0f", s) : QString::asprintf("%.1f", s);
    return name + QLatin1Char(' ') + number + QStringLiteral("×");
}

QString ObjectBarModel::speedLabel(PauseSpeed speed)
{
    switch (speed) {
    case PauseSpeed::x2:
        return QStringLiteral("2× faster");
    case PauseSpeed::x4:
        return QStringLiteral("4× faster");
    case PauseSpeed::x8:
        return QStringLiteral("8× faster");
    case PauseSpeed::fullSpeed:
        return {};
    }
    return {};
}

double ObjectBarModel::rate(PauseSpeed speed)
{
    switch (speed) {
    case PauseSpeed::x2:
        return 2;
    case PauseSpeed::x4:
        return 4;
    case PauseSpeed::x8:
        return 8;
    case PauseSpeed::fullSpeed:
        return 1;
    }
    return 1;
}

} // namespace Surfaces
