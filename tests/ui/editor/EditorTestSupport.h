#pragma once

// Helpers shared by the editor's tests.

#include "edit/KivoDocument.h"

namespace editor_test
{

// Undoes everything the document can undo; how many steps that took.
inline int undoSteps(KivoDocument& document)
{
    int n = 0;
    while (document.canUndo()) {
        document.undo();
        ++n;
    }
    return n;
}

} // namespace editor_test
