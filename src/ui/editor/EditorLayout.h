#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The editor pane's floating parts placed around its preview rectangle: the strip,
// the captions list and the voiceover card. View coordinates (y down). Pure.
struct EditorLayout {
    QSizeF size; // the editor pane
    // The strip's height and the height the footer under it would like (its warnings
    // wrapped whole over the summary, or the object bar). While they fit the band under
    // the preview they change nothing; a strip of more rail rows, or a footer of more
    // lines, takes its room from the preview's height, so the footer never lies over the
    // strip.
    double stripHeight = 0;
    double footerHeight = 0;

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
    // The band under the preview ends this far above the pane's bottom, where the
    // summary line stands; the object bar reaches this far above that line.
    static constexpr double kFooterBottom = 16;
    static constexpr double kObjectBarRise = 30;
    // The footer keeps at least this far under the strip, and asks the preview for no
    // more than this much room: longer warnings end in "…" within it.
    static constexpr double kFooterGap = 3;
    static constexpr double kFooterMostRoom = 80;

    // How many points of height the preview gives to the band under it.
    double previewYield() const;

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
