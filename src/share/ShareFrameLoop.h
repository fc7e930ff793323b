#pragma once

#include "edit/ClipTimeline.h"
#include "platform/media/MediaTime.h"
#include "share/FrameSink.h"
#include "share/ShareRender.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::media
{
class MovieReader;
}

// The frame loop of a share render: reads the screen movie pass by pass, maps each frame
// to output time, places frames on a fixed grid of fps slots a second (surplus frames
// dropped, empty slots filled with the last frame), draws each through the job's draw
// closure and hands it to the sink. Runs synchronously on the render thread.
namespace ShareRender
{

// Frames the loop writes, predicted from nominal source frame times i / sourceFPS.
int expectedFrames(const EditPlan& plan, double rawDuration, double sourceFPS, double fps);

// Whether a frame at output time `outT` takes a slot, and the next free slot after it.
std::pair<bool, int> pace(double outT, int nextSlot, double fps);

// Raw seconds the loop reads over all passes.
double readTotal(const std::vector<ClipTimeline::Pass>& passes);

// A started reader of the screen movie from `from` to `to` seconds of raw time (both
// relative to `clockStart`); no range when both are none. Throws Failure::unreadable.
std::unique_ptr<platform::media::MovieReader> videoReader(
    const Source& source, std::optional<double> from, std::optional<double> to, platform::media::MediaTime clockStart);

// A started reader of the camera movie from `from` seconds of its own time, or none for
// any problem.
std::unique_ptr<platform::media::MovieReader> cameraReader(const Source& source, double from);

// Throws Failure (or what the sink or the draw closure throw); returns only after the sink
// finished.
Result loop(const Job& job, const Source& source, FrameSink& sink, int expected, const StopFlag& stop,
    const ProgressHandler& progress);

} // namespace ShareRender
