#pragma once

#include "capture/RawKivo.h"
#include "edit/AutoEdit.h"
#include "edit/EditPlan.h"

// The staging of a kivo. Its functions live in one file per concern; this one
// turns the automatic edit into an edit plan.
namespace StagingEngine
{

// Click zooms become zoom blocks (centres as fractions of the recorded
// picture), dead air becomes skip decisions (kept at normal speed when only
// pauses are suggested) and the trim becomes the plan's trim points.
// Everything else in the plan stays empty. Pure; cannot fail.
EditPlan plan(const AutoEdit::Result& from, const AutoEdit::Performance& performance, bool suggestPausesOnly);

// The automatic edit of a raw kivo made into a plan: its pointer track, key presses and
// the speech of its microphone track (read from the movie), and dead air only
// suggested when `suggestPausesOnly`.
EditPlan automaticPlan(const RawKivo& kivo, const std::vector<KeyEvent>& keys, bool suggestPausesOnly);

} // namespace StagingEngine
