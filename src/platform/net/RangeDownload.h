#pragma once

#include "platform/tasks/Cancellation.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace platform::net
{

// How one download into a partial file ended.
struct RangeDownloadResult {
    enum class Kind {
        done,
        // The server answered something other than 200 or 206 (`status`, 0 when
        // there was no HTTP answer at all).
        http,
        // The partial file could not be made, opened, positioned or written (`description`).
        write,
        // The caller's cancellation ended it.
        cancelled,
        // The network failed (`code` is QNetworkReply::NetworkError, with `description`).
        // A transfer that stalled past the time-out is a QNetworkReply::TimeoutError.
        network,
        // The server announced or sent more than the file may hold (`description`);
        // nothing past that was written.
        tooLong,
    };
    Kind kind = Kind::done;
    int status = 0;
    int code = 0;
    QString description;

    static RangeDownloadResult of(Kind kind) { return { kind, 0, 0, {} }; }
    static RangeDownloadResult httpStatus(int status) { return { Kind::http, status, 0, {} }; }
    static RangeDownloadResult writeFailure(int code, const QString& description)
    {
        return { Kind::write, 0, code, description };
    }
    static RangeDownloadResult networkFailure(int code, const QString& description)
    {
        return { Kind::network, 0, code, description };
    }
    static RangeDownloadResult overLong(const QString& description) { return { Kind::tooLong, 0, 0, description }; }
    bool operator==(const RangeDownloadResult&) const = default;
};

// Fetches `url` into the partial file `part`, asking the server to skip the
// `offset` bytes already there. A 206 answer is appended at the file's end; a 200
// answer (a server that ignores ranges) restarts the file from zero. `progress`
// gets the file's total bytes written so far, on the calling thread.
//
// Blocks the calling thread (it runs its own event loop) until the body is in the
// file, the request fails, or `task` is cancelled. Never relaxes TLS, refuses a
// redirect to a less safe scheme, and sends no cookies or credentials. The
// partial file is never deleted or renamed here.
struct RangeDownload {
    // Seconds without data after which the transfer gives up.
    double transferTimeout = 45;
    // The most bytes the partial file may hold once the answer is in; negative for no
    // limit. An answer whose length goes past it is refused before anything is
    // written, and a body that runs on is cut there.
    qint64 limit = -1;

    RangeDownloadResult run(const QUrl& url, qint64 offset, const QString& part,
        const std::function<void(qint64 written)>& progress, const platform::tasks::Cancellation& task) const;
};

} // namespace platform::net
