#pragma once

#include "platform/files/AppendFile.h"
#include "voiceover/VoiceoverFailure.h"
#include "voiceover/VoiceoverFormat.h"

#include <expected>
#include <memory>

// The file a recording is written into, as the recorder sees it.
class VoiceoverFileWriting
{
public:
    virtual ~VoiceoverFileWriting() = default;
    virtual QString url() const = 0;
    // Sample frames written so far.
    virtual qint64 frameCount() const = 0;
    // Appends a buffer already in the file's format. A failed write adds nothing.
    virtual std::expected<void, platform::files::FileError> write(const PCMBuffer& buffer) = 0;
    // Finishes the file; later writes do nothing.
    virtual void close() = 0;
};

// Writes a voiceover file: the header first, then every buffer at the end of the
// file as it comes, and the data size only when closed.
class VoiceoverPCMFile final : public VoiceoverFileWriting
{
public:
    // Creates the file at `url` (never over an existing one) for buffers of
    // `channels` channels at 48 kHz. Fails with folderUnwritable naming the folder.
    static std::expected<std::unique_ptr<VoiceoverFileWriting>, VoiceoverFailure> create(
        const QString& url, int channels);

    QString url() const override { return url_; }
    qint64 frameCount() const override { return frameCount_; }
    std::expected<void, platform::files::FileError> write(const PCMBuffer& buffer) override;
    void close() override;

private:
    VoiceoverPCMFile(const QString& url, std::unique_ptr<platform::files::AppendFile> file, int channels);
    QString url_;
    std::unique_ptr<platform::files::AppendFile> file_;
    int channels_;
    qint64 frameCount_ = 0;
};
