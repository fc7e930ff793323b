#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace platform::log
{

// Writes one line for one event to standard error (and so to the journal when
// run as a service). The line is written as given: callers pass the full text
// with its prefix ("Kivo: ", "Kivo share: ", ...). Safe from any thread.
void write(const QString& line);

// A line for whoever looks into a fault (the media library's own messages): kept out
// of standard error unless KIVO_DEBUG is set to a value other than 0, sent to the
// journal at debug priority, and collected by a Capture like any line.
void debug(const QString& line);

// Where lines go. A headless render keeps standard error for its one failure line, so
// its log goes to the system journal (syslog) instead.
enum class Destination { standardError = 1, systemJournal };
void sendTo(Destination destination);

// Collects the lines written while it lives, for tests that check what was
// logged. Lines still go to standard error. Only one capture at a time.
class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    QStringList lines() const;
    void clear();

    struct State;

private:
    State* state_;
};

} // namespace platform::log
