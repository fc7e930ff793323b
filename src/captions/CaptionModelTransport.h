#pragma once

#include "platform/tasks/Cancellation.h"

#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <variant>

// Why the transport stopped on its own account.
struct CaptionTransportError {
    enum class Kind {
        // The server did not answer 200 or 206 (`status`; 0 for no HTTP answer).
        http,
        // The partial file could not be opened, positioned or written (`reason`).
        write,
        // The server announced or sent more than the file holds (`reason`); nothing
        // past the file's size was written.
        tooLong,
    };
    Kind kind = Kind::http;
    int status = 0;
    QString reason;

    static CaptionTransportError http(int status) { return { Kind::http, status, {} }; }
    static CaptionTransportError write(const QString& reason) { return { Kind::write, 0, reason }; }
    static CaptionTransportError tooLong(const QString& reason) { return { Kind::tooLong, 0, reason }; }
    bool operator==(const CaptionTransportError&) const = default;
};

// A failure of the network itself (offline, timed out, host not found...): the
// QNetworkReply::NetworkError code and the network layer's own sentence.
struct CaptionNetError {
    int code = 0;
    QString description;
    bool operator==(const CaptionNetError&) const = default;
};

// The awaiting work was cancelled.
struct CaptionTransportCancelled {
    bool operator==(const CaptionTransportCancelled&) const = default;
};

using CaptionTransportFailure = std::variant<CaptionTransportError, CaptionNetError, CaptionTransportCancelled>;

// Moves the bytes of one model file into its partial file, resuming from `from`
// bytes already there, reporting the file's total bytes written (on any thread).
// The partial file never grows past `size`, the file's whole length: an answer that
// would take it further fails as too long. Blocks its thread until the body is in
// the file, it fails, or `task` is cancelled.
class CaptionModelTransport
{
public:
    virtual ~CaptionModelTransport() = default;
    virtual std::expected<void, CaptionTransportFailure> fetch(const QUrl& url, qint64 from, qint64 size,
        const QString& into, const std::function<void(qint64 written)>& progress,
        const platform::tasks::Cancellation& task)
        = 0;
};

// The transport over HTTP with a Range header for resuming.
class URLSessionCaptionTransport : public CaptionModelTransport
{
public:
    // Seconds without data after which a transfer gives up.
    explicit URLSessionCaptionTransport(double transferTimeout = 45)
        : transferTimeout_(transferTimeout)
    {
    }
    std::expected<void, CaptionTransportFailure> fetch(const QUrl& url, qint64 from, qint64 size, const QString& into,
        const std::function<void(qint64 written)>& progress, const platform::tasks::Cancellation& task) override;

private:
    double transferTimeout_;
};
