#pragma once

#include "edit/StripObject.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/EditorModel.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace Surfaces
{

// The editor screen's placement and footer: the rectangles of the preview, the
// transport row, the strip, the look panel and the floating cards for the pane's
// size; the summary line with its warnings, or the selected object's bar over its
// pill; the toast; the editor's keys. Main thread only.
class EditorPaneModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* editor READ editorObject WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(QSizeF size READ size WRITE setSize NOTIFY layoutChanged)
    Q_PROPERTY(QRectF preview READ preview NOTIFY layoutChanged)
    Q_PROPERTY(QRectF transport READ transport NOTIFY layoutChanged)
    // The strip's own height, from the strip view, makes the strip's room.
    Q_PROPERTY(double stripHeight READ stripHeight WRITE setStripHeight NOTIFY layoutChanged)
    Q_PROPERTY(QRectF strip READ strip NOTIFY layoutChanged)
    // The strip's width alone: the strip's height follows its width, and a width told of
    // every change of that height would be asked for again while it is being set.
    Q_PROPERTY(double stripWidth READ stripWidth NOTIFY stripWidthChanged)
    // The height the footer's summary line would like, its warnings whole.
    Q_PROPERTY(double footerHeight READ footerHeight WRITE setFooterHeight NOTIFY layoutChanged)
    Q_PROPERTY(QRectF lookPanel READ lookPanel NOTIFY layoutChanged)
    Q_PROPERTY(QRectF voiceoverCard READ voiceoverCard NOTIFY layoutChanged)
    // The captions list's frame, clear of the captions on the picture; its height is the
    // list's tallest.
    Q_PROPERTY(QRectF captionsFrame READ captionsFrame NOTIFY placesChanged)
    // Each {text, strong}; the separators between parts are runs of their own.
    Q_PROPERTY(QVariantList summaryRuns READ summaryRuns NOTIFY changed)
    Q_PROPERTY(QStringList problems READ problems NOTIFY changed)
    Q_PROPERTY(bool hasObject READ hasObject NOTIFY changed)
    Q_PROPERTY(QString objectID READ objectID NOTIFY changed)
    Q_PROPERTY(double objectBarWidth READ objectBarWidth WRITE setObjectBarWidth NOTIFY changed)
    Q_PROPERTY(QPointF objectBarOrigin READ objectBarOrigin NOTIFY placesChanged)
    Q_PROPERTY(QString toast READ toast NOTIFY changed)
    Q_PROPERTY(int toastSerial READ toastSerial NOTIFY changed)
    Q_PROPERTY(bool captionsOpen READ captionsOpen NOTIFY changed)
    Q_PROPERTY(bool voiceoverShown READ voiceoverShown NOTIFY changed)

public:
    static constexpr double kObjectBarHeight = 38;

    explicit EditorPaneModel(QObject* parent = nullptr);

    QObject* editorObject() const { return editor_; }
    void setEditor(QObject* editor);
    QSizeF size() const { return size_; }
    void setSize(QSizeF size);

    EditorLayout layout() const { return EditorLayout { size_, stripHeight_, footerHeight_ }; }
    QRectF preview() const { return layout().preview(); }
    QRectF transport() const;
    double stripHeight() const { return stripHeight_; }
    void setStripHeight(double height);
    double footerHeight() const { return footerHeight_; }
    void setFooterHeight(double height);
    QRectF strip() const;
    double stripWidth() const { return strip().width(); }
    QRectF lookPanel() const;
    QRectF voiceoverCard() const { return layout().voiceoverHUD(); }
    QRectF captionsFrame() const;
    QVariantList summaryRuns() const;
    QStringList problems() const;
    bool hasObject() const;
    QString objectID() const;
    double objectBarWidth() const { return objectBarWidth_; }
    void setObjectBarWidth(double width);
    QPointF objectBarOrigin() const;
    QString toast() const;
    int toastSerial() const;
    bool captionsOpen() const;
    bool voiceoverShown() const;

    Q_INVOKABLE void dismissToast();
    // A key pressed in the pane (Qt key and modifiers); true when the editor used it.
    Q_INVOKABLE bool key(int key, int modifiers, bool editingText = false);

    // The look panel's column for a pane of `size`.
    static QRectF lookPanel(QSizeF size);
    // The pill frame of `object` on a strip `width` wide over a recording of
    // `duration` seconds, mapped straight over the whole recording.
    static QRectF pillFrame(const StripObject& object, double width, double duration);
    // The bar's x: centred over the pill, kept within the preview's span, starting at
    // the preview's left edge when wider than the preview.
    static double objectBarX(const QRectF& preview, double pillMidX, double barWidth);
    // The output time of raw time `raw` as the captions list and the voiceover card show
    // it: the document's edits as the look wears them, mapped to the nearest output time
    // and written "m:ss.t".
    static QString clock(const KivoDocument& document, double raw);
    // The summary text's runs: " · " between the parts.
    static QList<EditorModel::SummaryRun> summaryText(const QList<EditorModel::SummaryPart>& parts);

signals:
    void editorChanged();
    void layoutChanged();
    void stripWidthChanged();
    void changed();
    // The floating parts' places, which follow both the layout and the editor.
    void placesChanged();

private:
    QPointer<EditorModel> editor_;
    QSizeF size_;
    double objectBarWidth_ = 0;
    double stripHeight_ = 0;
    double footerHeight_ = 0;
};

} // namespace Surfaces
