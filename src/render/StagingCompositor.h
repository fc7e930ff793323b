#pragma once

#include "render/StagingEngine.h"
#include "stage/KivoCompositor.h"
#include "stage/values/StageSpec.h"

namespace StagingEngine
{

// The compositor a staged movie is drawn with, built field by field from the stage
// description, the raw kivo and the plan: backdrop, screen card with its shadow (or
// the phone frame of a device kivo), cursor, clicks, keycaps, captions and the camera
// bubble. The card-look overlays and the vertical camera are never used here.
KivoCompositor stagingCompositor(const StageSpec& spec, const RawKivo& kivo, const std::optional<QString>& wallpaperURL,
    QSizeF canvas, const EditPlan& plan, const KeystrokeTrack& keystrokes, const CaptionTrack& captions);

// Stages `kivo` dressed as `spec` says, with `plan` or the automatic edit. Blocks the
// calling thread until the staged movie is published or the render failed.
std::expected<Result, StageFailure> stage(const RawKivo& kivo, const StageSpec& spec,
    const std::optional<QString>& wallpaperURL, const std::optional<EditPlan>& plan, const Progress& progress);

} // namespace StagingEngine
