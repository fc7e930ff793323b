#pragma once

#include "edit/EditPlan.h"
#include "edit/KivoLook.h"
#include "platform/files/Files.h"
#include "stage/values/StageSpec.h"

#include <QString>
#include <QStringList>

#include <optional>

// Rendering one recorded movie from the command line, without a window:
//     kivo --stage <movie>      its staged movie, with the staging engine
//     kivo --reframe <movie>    a 1920x1080 movie that follows the pointer
namespace StageCLI
{

struct RenderRequest {
    QString url; // the raw movie, absolute
    bool reframe = false;
    bool operator==(const RenderRequest&) const = default;
};

// "--stage" is looked for first, then "--reframe"; the argument after it is the
// movie, whatever it looks like. `args` starts with the program's path.
std::optional<RenderRequest> requestedRender(const QStringList& args);

// "staging" / "reframing", and "staged" / "reframed".
QString modeWord(bool reframe);
QString resultWord(bool reframe);

// "staging 42%": the fraction as a whole percentage, cut toward zero; a fraction
// that is not finite counts as 0 and one outside 0...1 is held inside it.
QString progressLine(bool reframe, double fraction);

// "render: 12.3s for 95.0s of kivo · out 71.4s · 4 zooms · 2 skips · 1 cuts · trim 1.2–93.0s"
QString summaryLine(double elapsedSeconds, double rawDuration, double outputDuration, const EditPlan& plan);

// The stage description both modes render with: a new StageSpec, no user setting read.
StageSpec stageDescription();

// Keeps the plan that was rendered as the kivo's edits file, but only where there is
// none: an existing file (edited, or one that could not be read) is never replaced,
// not even by one that appears while this runs. Given the look the kivo is to wear, the
// file is written as whole edits holding it; a bare plan reads with older versions' look.
platform::files::Result<void> keepRenderedPlan(
    const EditPlan& plan, const QString& movieURL, const std::optional<KivoLook>& look = std::nullopt);

// When the arguments ask for a headless render, runs it and returns the exit status
// (0 or 1); none otherwise. Progress, result and summary lines go to standard output,
// a failure line to standard error. Needs a QGuiApplication (the offscreen platform
// will do) for the fonts the stage draws with.
std::optional<int> runIfRequested(const QStringList& args);

// Called before any other thread exists: SIGINT, SIGTERM and SIGHUP then end a render
// by removing the files it is writing under temporary names, and the process dies of
// the signal, as a shell expects of a program it stops.
void endOnSignals();

} // namespace StageCLI
