#include "voiceover/VoiceoverPCMFile.h"

#include "platform/log/Log.h"
#include "voiceover/VoiceoverStash.h"

#include <QFileInfo>
#include <QtEndian>

#include <cerrno>

namespace
{

constexpr qint64 kDataSizeOffset = 8 + 12 + 32 + 4; // file header, desc chunk, "data"

QByteArray header(const VoiceoverFormat::Settings& settings)
{
    QByteArray bytes;
    auto put32 = [&](uint32_t v) {
        char b[4];
        qToBigEndian(v, b);
        bytes.append(b, 4);
    };
    auto put64 = [&](qint64 v) {
        char b[8];
        qToBigEndian(v, b);
        bytes.append(b, 8);
    };
    bytes.append("caff", 4);
    bytes.append("\x00\x01\x00\x00", 4); // version 1, no flags
    bytes.append("desc", 4);
    put64(32);
    char rate[8];
    qToBigEndian(settings.sampleRate, rate);
    bytes.append(rate, 8);
    put32(settings.formatID);
    put32(2); // little-endian signed integers
    put32(uint32_t(settings.channels * 2));
    put32(1);
    put32(uint32_t(settings.channels));
    put32(uint32_t(settings.bitDepth));
    bytes.append("data", 4);
    put64(-1); // runs to the end of the file until closed
    put32(0); // edit count
    return bytes;
}

} // namespace

std::expected<std::unique_ptr<VoiceoverFileWriting>, VoiceoverFailure> VoiceoverPCMFile::create(
    const QString& url, int channels)
{
    const QString folder = QFileInfo(url).absolutePath();
    auto fail = [&](const QString& reason) {
        return std::unexpected(VoiceoverFailure::folderUnwritable(VoiceoverStash::readable(folder), reason));
    };
    const auto settings = VoiceoverFormat::fileSettings(channels);
    if (settings.channels < 1 || settings.channels > 2)
        return fail(QStringLiteral("a voiceover file has one or two channels"));
    auto file = platform::files::AppendFile::create(url);
    if (!file)
        return fail(file.error().message);
    const QByteArray head = header(settings);
    if (auto wrote = (*file)->append(head.constData(), head.size()); !wrote)
        return fail(wrote.error().message);
    return std::unique_ptr<VoiceoverFileWriting>(new VoiceoverPCMFile(url, std::move(*file), settings.channels));
}

VoiceoverPCMFile::VoiceoverPCMFile(const QString& url, std::unique_ptr<platform::files::AppendFile> file, int channels)
    : url_(url)
    , file_(std::move(file))
    , channels_(channels)
{
}

std::expected<void, platform::files::FileError> VoiceoverPCMFile::write(const PCMBuffer& buffer)
{
    if (!file_)
        return {};
    if (buffer.channels != channels_)
        return std::unexpected(platform::files::FileError { EINVAL,
            QStringLiteral("A buffer of %1 channels does not fit a file of %2.").arg(buffer.channels).arg(channels_) });
    std::vector<int16_t> little(buffer.samples.size());
    for (size_t i = 0; i < little.size(); ++i)
        little[i] = qToLittleEndian(buffer.samples[i]);
    auto wrote = file_->append(reinterpret_cast<const char*>(little.data()), qint64(little.size()) * 2);
    if (!wrote)
        return std::unexpected(wrote.error());
    frameCount_ += buffer.frameCount();
    return {};
}

void VoiceoverPCMFile::close()
{
    if (!file_)
        return;
    // The size lets other readers stop at the data's end; without it the file reads
    // to its end just the same, so a failure here loses nothing.
    char size[8];
    qToBigEndian(qint64(4) + frameCount_ * channels_ * 2, size);
    auto sized = file_->overwrite(kDataSizeOffset, size, 8);
    auto closed = file_->close();
    if (!sized || !closed)
        platform::log::write(QStringLiteral("Kivo: the voiceover file %1 was closed without its final size (%2).")
                                 .arg(url_, !sized ? sized.error().message : closed.error().message));
    file_.reset();
}
