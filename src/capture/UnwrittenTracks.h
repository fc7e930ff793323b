#pragma once

#include "capture/CursorTrack.h"
#include "platform/files/Files.h"

#include <QString>

// Pointer tracks whose kivos folder would not take their file at a stop. Each is kept
// in memory and written as soon as the folder takes files again: tried every few
// seconds, and a last time when Kivo quits. A track whose movie is gone is dropped.
namespace UnwrittenTracks
{

// Keeps `track` for the movie at `movieURL`, in place of one kept before for it.
void keep(const QString& movieURL, const CursorTrack& track);
// Writes every kept track the folder now takes; returns how many are still kept.
int writeKept();
bool isKept(const QString& movieURL);

// What the person reads when the track is not on disk: the folder's own error, and
// what Kivo does about it.
QString sentence(const platform::files::FileError& error);

} // namespace UnwrittenTracks
