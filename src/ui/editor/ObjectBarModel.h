#pragma once

#include "edit/DocumentEdits.h"
#include "edit/StripObject.h"
#include "ui/editor/EditorModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>

namespace Surfaces
{

// The bar of the object selected on the strip: its title and length, the one setting
// it has (a zoom's size, a skip's speed), the hint and the remove button. Everything
// is read afresh from the editor. Main thread only.
class ObjectBarModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* editor READ editorObject WRITE setEditor NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString objectID READ objectID NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString glyph READ glyph NOTIFY changed)
    Q_PROPERTY(double glyphSize READ glyphSize NOTIFY changed)
    Q_PROPERTY(double glyphStroke READ glyphStroke NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    // Each {label, on}, in display order; empty for a kind without a setting.
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    Q_PROPERTY(QString removeLabel READ removeLabel NOTIFY changed)

public:
    struct Icon {
        QString glyph;
        double size = 13;
        double stroke = 2;
        bool operator==(const Icon&) const = default;
    };
    struct Segment {
        QString label;
        bool on = false;
        bool operator==(const Segment&) const = default;
    };

    explicit ObjectBarModel(QObject* parent = nullptr);

    QObject* editorObject() const { return editor_; }
    void setEditor(QObject* editor);

    bool shown() const { return object().has_value(); }
    QString objectID() const;
    QString kind() const;
    QString title() const;
    QString glyph() const;
    double glyphSize() const;
    double glyphStroke() const;
    QString hint() const;
    QVariantList segments() const;
    QString removeLabel() const;

    // Runs the segment's action: a zoom size or a skip speed.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void remove();

    static Icon icon(StripObject::Kind kind);
    // The kind's prefix and the length to one decimal: "Zoom · 1.8 s".
    static QString title(const StripObject& object);
    static QString hint(StripObject::Kind kind);
    static double scale(ZoomLevel level);
    // "Subtle 1.4×", "Standard 1.8×", "Close 2.4×".
    static QString levelLabel(ZoomLevel level);
    static QString speedLabel(PauseSpeed speed);
    static double rate(PauseSpeed speed);
    // The segments for the selection in the editor's document.
    static QList<Segment> segments(const EditorModel& editor);

signals:
    void changed();

private:
    std::optional<StripObject> object() const;

    QPointer<EditorModel> editor_;
};

} // namespace Surfaces
