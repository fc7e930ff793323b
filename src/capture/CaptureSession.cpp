#include "capture/CaptureSession.h"

#include <QLocale>

#include <cerrno>

namespace
{

QString movieStem(const QDateTime& now)
{
    // The C locale keeps Western digits and the Gregorian calendar whatever
    // the person's settings, so names sort by time.
    return QStringLiteral("Kivo ")
        + QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

const QString kMovieExtension = QStringLiteral(".mov");

} // namespace

QString CaptureSession::kivoFilename(const QDateTime& now)
{
    return movieStem(now) + kMovieExtension;
}

std::expected<QString, platform::files::FileError> CaptureSession::makeMovieFile(
    const QString& folder, const QDateTime& now)
{
    if (auto made = platform::files::makeFolder(folder); !made)
        return std::unexpected(made.error());
    return platform::files::createExclusiveUnique(folder, movieStem(now), kMovieExtension);
}

bool CaptureSession::isDiskFull(int errorCode)
{
    return errorCode == ENOSPC || errorCode == EDQUOT;
}
