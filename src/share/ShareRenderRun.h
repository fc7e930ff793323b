#pragma once

#include "share/ShareRender.h"

#include <QFuture>

#include <expected>

// One export, rendered into the job's partial file.
namespace ShareRender
{

using Outcome = std::expected<Result, Failure>;

// Renders the job on a thread of its own labelled "kivo.share.render", made for this
// export; the caller's thread never waits. The progress handler and the draw closure are
// called on that thread; the stop flag must outlive the future. On success the partial
// file is left for the caller to move into place; after any failure none is left.
QFuture<Outcome> run(const Job& job, std::shared_ptr<const StopFlag> stop, ProgressHandler progress);

// The same, on the calling thread. Throws Failure only.
Result render(const Job& job, const StopFlag& stop, const ProgressHandler& progress);

} // namespace ShareRender
