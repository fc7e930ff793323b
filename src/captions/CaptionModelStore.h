#pragma once

#include "captions/CaptionModelManifest.h"
#include "platform/files/Files.h"

#include <QString>

#include <optional>
#include <vector>

// The downloaded model on disk: the model folder under `root`, each file's
// partial file beside it while it downloads, and the ready marker written once
// every file was verified and the model prepared. Never downloads anything.
struct CaptionModelStore {
    QString root;
    std::vector<CaptionModelManifest::File> files;

    static constexpr const char* kMarkerName = ".kivo-model-ready";
    static constexpr const char* kPartialSuffix = ".part";

    // ".../Kivo/CaptionModels" under the user's data folder; none when there is no
    // data folder to be had.
    static std::optional<QString> appRoot();

    QString modelFolder() const;
    QString markerPath() const;
    // Where a file goes, and its partial file; none for a path that would leave
    // the model folder (the root is not set, or the path is not plain and relative).
    std::optional<QString> modelFile(const CaptionModelManifest::File& file) const;
    std::optional<QString> partialFile(const CaptionModelManifest::File& file) const;

    // The marker is there and every file has exactly its size. Digests are not
    // computed again: that happened once, before the marker was written.
    bool isInstalled() const;
    // The download's progress: complete files by their size, partial files up to it.
    qint64 bytesOnDisk() const;
    // Everything under the root, stray files and the marker included.
    qint64 bytesUsed() const;

    platform::files::Result<void> writeMarker() const;
    void removeMarker() const;
    platform::files::Result<void> deleteAll() const;

    static std::optional<qint64> size(const QString& path);
    // Free space of the volume that holds `path`, asked at the nearest folder
    // that exists.
    static std::optional<qint64> freeBytes(const QString& path);
    // Whether the file's digest matches `check`, read in 4 MiB chunks. A git blob
    // check hashes the manifest `size` into its header, so a file of another
    // length never passes it. Fails only when the file cannot be read.
    static platform::files::Result<bool> verify(
        const QString& path, const CaptionModelManifest::File::Check& check, qint64 size);
};
