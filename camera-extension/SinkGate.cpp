#include "SinkGate.h"

#include "CameraContract.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace
{

QString readLink(const QString& path)
{
    char target[PATH_MAX];
    const QByteArray local = QFile::encodeName(path);
    const ssize_t n = ::readlink(local.constData(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    return QFile::decodeName(QByteArray(target, int(n)));
}

} // namespace

SinkGate::SinkGate(QString allowedProgram)
    : allowed_(std::move(allowedProgram))
{
}

QString SinkGate::installedSender()
{
    const QString self = readLink(QStringLiteral("/proc/self/exe"));
    if (self.isEmpty())
        return {};
    return QFileInfo(self).absoluteDir().absoluteFilePath(QString::fromLatin1(KivoCamera::senderProgram));
}

SinkGate::Verdict SinkGate::judge(pid_t pid) const
{
    Verdict verdict;
    if (pid <= 0)
        return verdict;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    struct stat status {};
    if (::stat(QFile::encodeName(proc).constData(), &status) != 0)
        return verdict;
    // The kernel shows the program a process runs; a replaced or deleted file reads
    // with " (deleted)" after it and so never matches.
    verdict.program = readLink(proc + QStringLiteral("/exe"));
    verdict.allowed = status.st_uid == ::getuid() && !allowed_.isEmpty() && !verdict.program.isEmpty()
        && verdict.program == allowed_;
    return verdict;
}
