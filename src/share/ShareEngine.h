#pragma once

#include "edit/EditPlan.h"
#include "edit/KivoEdits.h"
#include "edit/KivoLook.h"
#include "share/ShareModel.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The share engine's pure helpers: the output length, the size estimate and the texts of
// the progress rows. Deterministic; the estimate reads one file size and nothing else.
class ShareEngine
{
public:
    // Seconds the shared output plays, with the look's dead-air choice applied.
    static double playedSeconds(const KivoEdits& edits, double rawDuration);
    // The raw duration unchanged for a finished kivo.
    static double playedSeconds(const ShareKivo& of, double rawDuration);

    // Bytes the file is expected to take. `finishedSize` is given only for a finished kivo.
    static int64_t estimate(const ShareKivo& kivo, ShareKind kind, ShareQuality quality, double rawDuration,
        std::optional<QSizeF> finishedSize);

    // The video bit rate for a canvas: 9.5 Mb/s at 1920 x 1080, growing with the 0.82th
    // power of the pixel count.
    static int64_t bitRate(QSizeF canvas);

    // 1234567 as "1,234,567", whatever the user's locale.
    static QString count(int64_t value);
    static QString editTitle(const EditPlan& plan, const KivoLook& look);
    // Output frame numbers where the zooms start, ascending, duplicates kept.
    static std::vector<int64_t> zoomStartFrames(const EditPlan& plan, double rawDuration, double fps);
    static QString framesTitle(const std::optional<std::vector<int64_t>>& zoomStarts, int64_t done, bool finished);
    static ShareStage captionsStage(int burnedLines);
    // "42% · frame 1,260 of 3,000".
    static QString renderFootline(double fraction, int64_t done, int64_t total);
    // "1920×1080 · mp4".
    static QString kindFormat(ShareKind kind, QSizeF canvas);

};
