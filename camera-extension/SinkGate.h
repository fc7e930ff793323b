#pragma once

#include <QString>

#include <sys/types.h>

// Decides who may send frames into "Kivo Camera Sink": only a process of this user
// whose program is the kivo installed beside this kivo-camera. The process id comes
// from the PipeWire server (it reads it from the socket), never from the client.
class SinkGate
{
public:
    // The allowed program is fixed: `allowedProgram` is an absolute path.
    explicit SinkGate(QString allowedProgram);

    // The kivo in the same folder as the running kivo-camera.
    static QString installedSender();

    struct Verdict {
        bool allowed = false;
        QString program; // what the process runs, or empty when it cannot be read
    };
    Verdict judge(pid_t pid) const;

    const QString& allowedProgram() const { return allowed_; }

private:
    QString allowed_;
};
