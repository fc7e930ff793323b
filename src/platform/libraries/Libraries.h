#pragma once

#include <QString>

#include <expected>

// The shared libraries a launch does not need (FFmpeg, the speech engines, libheif,
// the updater's libarchive and libsodium, PipeWire, PulseAudio, GIO) are not linked: each function Kivo
// calls in them is a small stub that opens its library on the first call and then jumps
// straight to it. A launch so maps only Qt and the system's own libraries.
namespace platform::libraries
{

// The lazily opened libraries; LibraryFunctions.h names each one's functions.
enum class Library {
    avutil,
    avcodec,
    avformat,
    avfilter,
    swscale,
    swresample,
    heif,
    archive,
    sodium,
    pocketsphinx,
    whisper,
    pipewire,
    pulse,
    pulseSimple,
    gio,
};

// The file name the library is opened by (its soname).
const char* fileName(Library library);

// Opens `library` (once) and binds every function Kivo calls in it, so none of them can
// fail later. The error names the library and why it could not be used. A feature calls
// this before its first use of an optional library, so that a missing one is an error it
// shows; a stub called without it ends Kivo with the same message instead.
std::expected<void, QString> open(Library library);

// Whether `library` has been opened in this process.
bool isOpen(Library library);

// Opens `library` by `fileName` from now on, when it has not been opened yet: how the
// tests make one missing.
void openBy(Library library, const char* fileName);

} // namespace platform::libraries
