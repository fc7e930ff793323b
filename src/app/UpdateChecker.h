#pragma once

#include <QObject>
#include <QString>

// The app menu's side of updates. Kivo on Linux is updated by the way it was installed,
// so this checker has no feed: it is never started, its status stays idle, and the menu
// items it serves say so.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    struct Status {
        enum class Kind { idle, available };
        Kind kind = Kind::idle;
        QString version; // available: the version that can be installed
        bool operator==(const Status&) const = default;
    };

    static UpdateChecker& shared();

    Status status() const { return status_; }
    void setStatus(Status status);

    // The menu's Check for Updates….
    void checkFromMenu();
    // The menu's Install Kivo <version>….
    void installUpdate();

signals:
    void statusChanged();

private:
    Status status_;
};
