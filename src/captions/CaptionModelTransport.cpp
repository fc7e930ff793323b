#include "captions/CaptionModelTransport.h"

#include "platform/net/RangeDownload.h"

#include <algorithm>

std::expected<void, CaptionTransportFailure> URLSessionCaptionTransport::fetch(const QUrl& url, qint64 from,
    qint64 size, const QString& into, const std::function<void(qint64)>& progress,
    const platform::tasks::Cancellation& task)
{
    using Kind = platform::net::RangeDownloadResult::Kind;
    platform::net::RangeDownload download;
    download.transferTimeout = transferTimeout_;
    download.limit = std::max<qint64>(size, 0);
    const auto result = download.run(url, from, into, progress, task);
    switch (result.kind) {
    case Kind::done:
        return {};
    case Kind::http:
        return std::unexpected(CaptionTransportError::http(result.status));
    case Kind::write:
        return std::unexpected(CaptionTransportError::write(result.description));
    case Kind::tooLong:
        return std::unexpected(CaptionTransportError::tooLong(result.description));
    case Kind::cancelled:
        return std::unexpected(CaptionTransportCancelled {});
    case Kind::network:
        break;
    }
    return std::unexpected(CaptionNetError { result.code, result.description });
}
