#pragma once

#include "edit/LookStore.h"

#include <QFuture>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace Surfaces::StagedMoment
{
struct Playback;
}

namespace Surfaces
{

// The main window's model: the library cards and the editor. This is its face towards
// the recording side; the window fills in the behaviour. Main thread only.
class MainWindow4Model
{
public:
    // The app's model: the one put in place with setShared, else a built-in one.
    static MainWindow4Model& shared();
    // Puts `model` in place of the app's model; null gives the built-in one back. The
    // caller keeps `model` alive while it is in place.
    static void setShared(MainWindow4Model* model);

    // `looksURL`: the looks file of the app; LookStore::defaultURL() when empty.
    explicit MainWindow4Model(const QString& looksURL = QString());
    virtual ~MainWindow4Model();
    MainWindow4Model(const MainWindow4Model&) = delete;
    MainWindow4Model& operator=(const MainWindow4Model&) = delete;

    // Lists the library again and opens the kivo of `movieURL` (its id is the file name
    // without the extension) in the editor. Finishes once the editor has it open, or
    // could not open it.
    virtual QFuture<void> openFromStop(const QString& movieURL);
    // The editor's player lent to the staged moment while the editor holds `movieURL`
    // and has something to play; null otherwise.
    virtual std::shared_ptr<StagedMoment::Playback> stagedPlayback(const QString& movieURL);
    // Takes playback back from the staged moment at `atOutputTime` seconds of output.
    virtual void handOver(double atOutputTime);

    // The editor's keys, as the main window hands them over.
    enum class Key { playPause, deleteSelection, escape, undo, redo };

    // Reads the library afresh; the main window calls it on every opening.
    virtual void refresh() { }
    // Takes a key for the open editor or the playback pane; whether it was used.
    virtual bool handle(Key) { return false; }
    // The main window is closing.
    virtual void windowWillClose() { }

    // The app's saved looks; read from the file on first use.
    LookStore& looks();

    // Where the editor's preview lies in the window's content, origin at its top left;
    // none while unknown.
    std::optional<QRectF> previewAreaInWindow;

private:
    QString looksURL_;
    std::unique_ptr<LookStore> looks_;
};

} // namespace Surfaces
