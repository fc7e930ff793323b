#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The editor pane's floating parts placed around its preview rectangle: the strip,
// the captions list and the voiceover card. View coordinates (y down). Pure.
struct EditorLayout {
    QSizeF size; // the editor pane

    // Room the pane keeps round the preview, in points.
    static constexpr double kPreviewLeft = 24;
    static constexpr double kPreviewTop = 62;
    static constexpr double kPreviewGap = 34; // to the look panel
    static constexpr double kLookPanelWidth = 284;
    static constexpr double kLookPanelMargin = 10;
    static constexpr double kBelowPreview = 212; // transport row, strip and summary
    static constexpr double kCaptionsListWidth = 440;
    static constexpr double kCaptionsListMaxHeight = 300;
    static constexpr double kVoiceoverCardWidth = 604;

    // The preview rectangle every other member places itself by.
    QRectF preview() const;
    QPointF stripOrigin() const;
    double captionsPopoverLeading() const;
    // The captions list's frame for a list that would like `natural` points of
    // height, moved off the caption band when it would cover it.
    QRectF captionsPopoverFrame(double natural, const std::optional<QRectF>& avoiding) const;
    // The voiceover card's origin and width; the card sizes its own height.
    QRectF voiceoverHUD() const;
};
