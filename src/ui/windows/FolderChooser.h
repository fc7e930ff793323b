#pragma once

#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWindow;

namespace Surfaces
{

// The app's folder chooser: folders only, new folders allowed, in the kit's colours, run
// modally over `over` (or Kivo's window in front). Its button chooses what the person
// points at: a folder typed or selected in it, else the folder it shows, empty or not.
// Main thread only; needs a QApplication.
namespace FolderChooser
{

struct Request {
    QString message; // the window's title
    QString acceptLabel;
    QString startFolder;
    QWindow* over = nullptr;
};

// The folder chosen, or none when the person cancelled or the window went away.
std::optional<QString> run(const Request& request);

// The chooser up now, if any.
QFileDialog* shown();

// Called with the chooser once it is on screen (tests look at it there).
void setShownObserver(std::function<void(QFileDialog&)> observer);

} // namespace FolderChooser

} // namespace Surfaces
