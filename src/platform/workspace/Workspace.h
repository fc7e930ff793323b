#pragma once

#include <QString>

#include <chrono>

// What the desktop offers for files Kivo has written: the clipboard and the file manager.
namespace platform::workspace
{

// Puts one file on the clipboard the way file managers copy files: as a file URI
// (text/uri-list) and as a copy for GNOME-family file managers
// (x-special/gnome-copied-files), with the path as plain text. Needs a running
// QGuiApplication; false without one.
bool copyFileToClipboard(const QString& path);

// How a reveal was done.
enum class Revealed { inFileManager = 1, folderOpened, nothing };

// Shows the file selected in the file manager through org.freedesktop.FileManager1
// on the session bus. When no file manager answers within `wait`, opens the file's
// folder with the desktop's default handler instead (never through a shell).
Revealed revealInFileManager(const QString& path, std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

} // namespace platform::workspace
