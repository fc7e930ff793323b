#pragma once

#include "edit/KivoLook.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/LookPanelModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace Surfaces
{

// The look panel's rows as the view reads them: the switches and sliders with their
// titles, icons and values, the backdrop swatches, the shape picker's buttons and note,
// the saved looks and the name field; every press goes to the editor's LookPanelModel
// or its document. Main thread only.
class LookPanelViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* editor READ editorObject WRITE setEditor NOTIFY changed)
    // "On the video": each {id, title, subtitle, glyph, iconSize, stroke, tile, on}.
    Q_PROPERTY(QVariantList videoSwitches READ videoSwitches NOTIFY changed)
    Q_PROPERTY(QVariantMap deadAirSwitch READ deadAirSwitch NOTIFY changed)
    // Each {id, title, help, value, valueText}.
    Q_PROPERTY(QVariantList backdropSliders READ backdropSliders NOTIFY changed)
    Q_PROPERTY(QVariantList motionSliders READ motionSliders NOTIFY changed)
    // Each {id, name, selected}.
    Q_PROPERTY(QVariantList backdrops READ backdrops NOTIFY changed)
    Q_PROPERTY(QString wallpaperPath READ wallpaperPath NOTIFY changed)
    // Each {id, label, glyph, on, available, tooltip}.
    Q_PROPERTY(QVariantList shapes READ shapes NOTIFY changed)
    Q_PROPERTY(QVariantMap note READ note NOTIFY changed)
    Q_PROPERTY(QStringList savedLookNames READ savedLookNames NOTIFY changed)
    Q_PROPERTY(bool isNaming READ isNaming NOTIFY changed)
    Q_PROPERTY(QString nameDraft READ nameDraft WRITE setNameDraft NOTIFY changed)
    Q_PROPERTY(QString toast READ toast NOTIFY changed)

public:
    // The name field keeps at most this many characters.
    static constexpr int kNameLength = 24;

    explicit LookPanelViewModel(QObject* parent = nullptr);

    QObject* editorObject() const { return editor_; }
    void setEditor(QObject* editor);

    QVariantList videoSwitches() const;
    QVariantMap deadAirSwitch() const;
    QVariantList backdropSliders() const;
    QVariantList motionSliders() const;
    QVariantList backdrops() const;
    QString wallpaperPath() const;
    QVariantList shapes() const;
    QVariantMap note() const;
    QStringList savedLookNames() const;
    bool isNaming() const;
    QString nameDraft() const;
    void setNameDraft(const QString& text);
    QString toast() const;

    Q_INVOKABLE void toggle(const QString& lookSwitch);
    Q_INVOKABLE void choose(const QString& backdrop);
    // A slider drag: the first move opens one undo step, the end closes it.
    Q_INVOKABLE void beginSlide();
    Q_INVOKABLE void slide(const QString& slider, double fraction);
    Q_INVOKABLE void endSlide();
    Q_INVOKABLE void nudge(const QString& slider, bool up);
    // Sets the shape; a refusal becomes the editor's toast, with no undo step.
    Q_INVOKABLE void chooseShape(const QString& shape);
    Q_INVOKABLE void startNaming();
    Q_INVOKABLE void cancelNaming();
    Q_INVOKABLE bool saveLook();
    Q_INVOKABLE void apply(const QString& name);
    Q_INVOKABLE void dismissToast();
    // Clears the panel's toast 3.2 s after `text` appeared, when it still shows it.
    Q_INVOKABLE void toastExpired(const QString& text);

    // Titles, subtitles and icons of the switches and sliders, and the shapes' texts.
    struct SwitchRow {
        QString title;
        QString glyph;
        double iconSize = 13;
        double stroke = 2;
        QString tile;
    };
    static SwitchRow switchRow(LookSwitch s);
    static QString title(LookSlider s);
    static QString help(LookSlider s);
    static QString name(KivoLook::Backdrop backdrop);
    struct ShapeText {
        QString label;
        QString glyph;
        QString noteGlyph;
        double noteStroke = 2;
        QString note;
    };
    static ShapeText shapeText(KivoLook::Shape shape);
    // The first `kNameLength` characters, never half a character.
    static QString clippedName(const QString& text);

signals:
    void changed();

private:
    LookPanelModel* look() const { return editor_ ? &editor_->look() : nullptr; }
    QVariantMap sliderRow(LookSlider s) const;

    QPointer<EditorModel> editor_;
};

} // namespace Surfaces
