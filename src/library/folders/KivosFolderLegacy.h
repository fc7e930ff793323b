#pragma once

#include "library/folders/StorageRoot.h"

#include <QString>

// Which of the two library folder names is the library: kept apart from the move
// itself so that the recording controller can find the library without the store.
namespace KivosFolderMove
{

// False when Videos/Kivos is missing or not a folder; for a link, true unless it
// leads to Videos/Kivo beside it; for a real folder, true.
bool legacyIsTheLibrary(const StorageRoot& root);
// The library folder of `root`: Videos/Kivos while the legacy folder is still the library.
QString libraryFolder(StorageRoot root);

} // namespace KivosFolderMove
