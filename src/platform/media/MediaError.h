#pragma once

#include <QString>

namespace platform::media
{

// Why a movie could not be written or read, from a small fixed set, with a sentence
// a person can read. `code` is the errno value behind it when there is one, else 0.
struct MediaError {
    enum class Reason {
        noSpace = 1, // the disk or the quota is full (ENOSPC, EDQUOT)
        badPath, // the file cannot be created or opened there (exists, missing folder, refused, ...)
        encoderError, // the encoder, the muxer or the file refused data for another reason
        unreadable, // a movie cannot be opened or decoded
    };

    Reason reason = Reason::encoderError;
    int code = 0;
    QString message;

    friend bool operator==(const MediaError&, const MediaError&) = default;
};

} // namespace platform::media
