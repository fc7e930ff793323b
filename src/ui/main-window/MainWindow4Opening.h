#pragma once

#include "capture/CursorTrack.h"
#include "edit/AutoEdit.h"
#include "edit/KivoDocument.h"
#include "ui/editor/EditorModel.h"
#include "ui/main-window/MainWindow4Model.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace Surfaces
{

// ---- The open kivo: its document outlives its editor.

struct MainWindow4Model::OpenKivo : QObject {
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<EditorModel> editor;
    ~OpenKivo() override
    {
        editor.reset();
        document.reset();
    }
};

// What opening reads of a kivo off the main thread.
struct MainWindow4Model::OpenFacts {
    double rawLength = 0;
    bool hasSound = false;
    std::optional<CursorTrack> track;
    std::vector<VoiceDucking::Span> speech; // read only for a kivo without edits yet
    std::optional<QString> damagedEnd; // what was kept of a movie whose end was cut short
    std::optional<QString> unreadable; // why the raw movie does not open as a movie
};

} // namespace Surfaces
