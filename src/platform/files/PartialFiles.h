#pragma once

#include <QString>

// The files this process is writing under a temporary name before it moves them in
// place. A render run from the command line that is ended by a signal removes them:
// they lie beside the recording, where no sweep looks.
namespace platform::files::partials
{

void note(const QString& path);
void forget(const QString& path);

// Notes `path` for as long as it lives.
class Noted
{
public:
    explicit Noted(QString path);
    ~Noted();
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;

private:
    QString path_;
};

// Removes every noted file and holds back every later note until the process is
// gone: for a process about to end by a signal.
void removeAllAndHold();

// Whether `name` is one Kivo gives a file while it writes it: ".kivo-partial-" first,
// or ".partial-" and 8 hexadecimal digits last. A finished file parked aside
// (".partial-replaced-") is not one.
bool isPartialName(const QString& name);

// How long a file of a partial name must have stayed unchanged before a sweep takes it.
constexpr qint64 kLeftoverQuietSeconds = 3600;

// Removes from `folder` the files of partial names that belong to this user, that no
// running process here holds open and that have not changed for kLeftoverQuietSeconds:
// what a Kivo ended by a kill or a power cut left half written, and not what a Kivo this
// process cannot see (in a sandbox, or on another computer sharing the folder) is
// still writing. Each removal is logged; returns the names removed.
QStringList sweepLeftovers(const QString& folder);

} // namespace platform::files::partials
