// The words with which the model download is shown to the person.
#include "captions/CaptionModelDownloader.h"

#include "platform/text/CNumber.h"

#include <cmath>

using Kind = CaptionModelDownloader::Phase::Kind;

namespace CaptionModelText
{

QString bytes(qint64 bytes)
{
    const qint64 value = std::max<qint64>(bytes, 0);
    if (value >= 1000000000)
        return CNumber::fixed(double(value) / 1e9, 2) + QStringLiteral(" GB");
    const double mb = double(value) / 1e6;
    if (value == 0)
        return QStringLiteral("0 MB");
    if (mb < 10)
        return CNumber::fixed(mb, 1) + QStringLiteral(" MB");
    return QString::number(qlonglong(std::llround(mb))) + QStringLiteral(" MB");
}

std::optional<QString> remaining(qint64 bytes, std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond || !(*bytesPerSecond > 1 && bytes > 0))
        return std::nullopt;
    const double seconds = double(bytes) / *bytesPerSecond;
    if (seconds < 60)
        return QStringLiteral("about %1 s left").arg(std::max<qlonglong>(1, std::llround(seconds)));
    if (seconds < 3600)
        return QStringLiteral("about %1 min left").arg(qlonglong(std::llround(seconds / 60)));
    return QStringLiteral("over an hour left");
}

QString approximate(qint64 bytes)
{
    if (bytes < 1000000000)
        return QString::number(qlonglong(std::llround(double(bytes) / 1e7)) * 10) + QStringLiteral(" MB");
    return CNumber::fixed(double(bytes) / 1e9, 1) + QStringLiteral(" GB");
}

} // namespace CaptionModelText

namespace
{

qint64 haveOf(const CaptionModelDownloader::Phase& phase, qint64 total)
{
    switch (phase.kind) {
    case Kind::notDownloaded:
        return 0;
    case Kind::preparing:
    case Kind::ready:
        return total;
    default:
        return phase.have;
    }
}

} // namespace

std::array<CaptionModelDownloader::Stage, 3> CaptionModelDownloader::stages() const
{
    using S = StageState;
    std::array<S, 3> states { S::pending, S::pending, S::pending };
    switch (phase_.kind) {
    case Kind::notDownloaded:
    case Kind::paused:
        break;
    case Kind::downloading:
    case Kind::checking:
        states = { S::active, S::pending, S::pending };
        break;
    case Kind::failed:
        if (phase_.failure && phase_.failure->kind == CaptionModelFailure::Kind::couldNotPrepare)
            states = { S::done, S::failed, S::pending };
        else
            states = { S::failed, S::pending, S::pending };
        break;
    case Kind::preparing:
        states = { S::done, S::active, S::pending };
        break;
    case Kind::ready:
        states = { S::done, S::done, S::done };
        break;
    }
    return { Stage { downloadTitle(), states[0] }, Stage { QStringLiteral("Preparing the model"), states[1] },
        Stage { QStringLiteral("Ready"), states[2] } };
}

QString CaptionModelDownloader::downloadTitle() const
{
    const qint64 total = totalSize();
    const qint64 have = haveOf(phase_, total);
    const QString amount = CaptionModelText::bytes(have) + QStringLiteral(" of ") + CaptionModelText::bytes(total);
    switch (phase_.kind) {
    case Kind::notDownloaded:
        return QStringLiteral("Downloading");
    case Kind::paused:
    case Kind::failed:
        return QStringLiteral("Downloaded ") + amount;
    case Kind::downloading: {
        if (retryNote_)
            return QStringLiteral("Downloading ") + amount + QStringLiteral(". ") + *retryNote_;
        QStringList parts { QStringLiteral("Downloading ") + amount };
        if (phase_.bytesPerSecond && *phase_.bytesPerSecond > 1)
            parts << CaptionModelText::bytes(qint64(*phase_.bytesPerSecond)) + QStringLiteral("/s");
        if (const auto left = CaptionModelText::remaining(total - have, phase_.bytesPerSecond))
            parts << *left;
        return parts.join(QStringLiteral(", "));
    }
    case Kind::checking:
        return QStringLiteral("Downloading ") + amount + QStringLiteral(", checking the file");
    case Kind::preparing:
    case Kind::ready:
        break;
    }
    return QStringLiteral("Downloaded ") + CaptionModelText::bytes(total);
}

QString CaptionModelDownloader::statusLine() const
{
    switch (phase_.kind) {
    case Kind::notDownloaded:
        return QStringLiteral(
            "More accurate captions in about 100 languages, made on this computer. Until you download "
            "it, captions use the system recognizer.");
    case Kind::paused:
        return QStringLiteral("Paused at ") + CaptionModelText::bytes(phase_.have) + QStringLiteral(" of ")
            + CaptionModelText::bytes(totalSize())
            + QStringLiteral(
                ". Resume picks up where it stopped. Captions use the system recognizer until it is done.");
    case Kind::downloading:
    case Kind::checking:
        return QStringLiteral("Captions use the system recognizer until the download is done. You can keep working.");
    case Kind::failed:
        return phase_.failure ? phase_.failure->message() : QString();
    case Kind::preparing:
        return QStringLiteral(
            "Getting the model ready for this computer. This happens once and can take a few minutes.");
    case Kind::ready:
        break;
    }
    return QStringLiteral("Downloaded. Captions are made by Whisper on this computer.");
}

QString CaptionModelFailure::message() const
{
    switch (kind) {
    case Kind::notEnoughSpace:
        return QStringLiteral("Not enough free space. Better captions need ") + CaptionModelText::bytes(needed)
            + QStringLiteral(" free and this computer has ") + CaptionModelText::bytes(free)
            + QStringLiteral(". Free up some space, then try again.");
    case Kind::offline:
        return QStringLiteral("The download stopped because this computer lost its internet connection. What already "
                              "came down is kept, so it picks up where it stopped. Check the connection, then try "
                              "again.");
    case Kind::server:
        return QStringLiteral("The model's server did not send the file (error %1). What already came down is kept. "
                              "Try again in a few minutes.")
            .arg(code);
    case Kind::damaged:
        return QStringLiteral("Part of the download arrived damaged twice, so Kivo threw it away rather than use it. "
                              "Download again to start clean.");
    case Kind::couldNotWrite:
        return QStringLiteral("Kivo could not save the download (") + text
            + QStringLiteral("). Check the disk has space and is not locked, then try again.");
    case Kind::couldNotPrepare:
        break;
    }
    return QStringLiteral("The model downloaded but would not load on this computer. Captions keep using the system "
                          "recognizer. Download again to replace it.");
}
