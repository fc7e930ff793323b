#include "platform/net/RangeDownload.h"

#include "platform/files/Files.h"
#include "platform/text/SystemError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::net
{

namespace
{

// A jar that neither hands out nor keeps cookies.
class NoCookies : public QNetworkCookieJar
{
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QString fileFailure(const QString& what, const QString& path, int code)
{
    return QStringLiteral("%1 %2: %3.").arg(what, path, SystemError::text(code));
}

} // namespace

RangeDownloadResult RangeDownload::run(const QUrl& url, qint64 offset, const QString& part,
    const std::function<void(qint64)>& progress, const platform::tasks::Cancellation& task) const
{
    using Kind = RangeDownloadResult::Kind;
    if (task.isCancelled())
        return RangeDownloadResult::of(Kind::cancelled);

    QNetworkAccessManager manager;
    manager.setCookieJar(new NoCookies);
    manager.setCache(nullptr);
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkRequest request(url);
    request.setTransferTimeout(int(transferTimeout * 1000));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");

    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QFile file(part);
    bool decided = false;
    qint64 written = 0;
    std::optional<RangeDownloadResult> failure;

    const auto fail = [&](RangeDownloadResult result) {
        if (!failure)
            failure = std::move(result);
        reply->abort();
    };

    // What the answer says its body holds, when it says so of the bytes that land in
    // the file (a compressed body is unpacked on the way, so its length says nothing).
    const auto announced = [&]() -> std::optional<qint64> {
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity")
            return std::nullopt;
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        return ok && length >= 0 ? std::optional(length) : std::nullopt;
    };
    const auto tooLong = [&](qint64 from, qint64 length) {
        return RangeDownloadResult::overLong(
            QStringLiteral("The server answered with %1 bytes from byte %2 of a file of %3 bytes.")
                .arg(length)
                .arg(from)
                .arg(limit));
    };

    // Decides once, on the first bytes or the end, what to do with the answer.
    const auto decide = [&]() -> bool {
        if (decided)
            return !failure;
        decided = true;
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        if (limit >= 0 && (status == 200 || status == 206)) {
            const qint64 from = status == 206 ? offset : 0;
            if (const auto length = announced(); length && *length > limit - from) {
                fail(tooLong(from, *length));
                return false;
            }
        }
        if (status == 200 || (status == 206 && offset == 0)) {
            if (const int code = files::injectedFailure(part)) {
                fail(RangeDownloadResult::writeFailure(
                    code, fileFailure(QStringLiteral("Could not create"), part, code)));
                return false;
            }
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                fail(RangeDownloadResult::writeFailure(0, file.errorString()));
                return false;
            }
            written = 0;
            if (progress)
                progress(0);
            return true;
        }
        if (status == 206) {
            if (const int code = files::injectedFailure(part)) {
                fail(
                    RangeDownloadResult::writeFailure(code, fileFailure(QStringLiteral("Could not open"), part, code)));
                return false;
            }
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                fail(RangeDownloadResult::writeFailure(0, file.errorString()));
                return false;
            }
            written = offset;
            return true;
        }
        fail(RangeDownloadResult::httpStatus(status));
        return false;
    };

    const auto consume = [&] {
        if (!decide() || failure)
            return;
        QByteArray bytes = reply->readAll();
        if (bytes.isEmpty())
            return;
        // A body that runs past the file's size is cut there and ends the transfer.
        const bool over = limit >= 0 && bytes.size() > limit - written;
        const qint64 sent = bytes.size();
        if (over)
            bytes.truncate(std::max<qint64>(limit - written, 0));
        if (const int code = files::injectedFailure(part)) {
            fail(RangeDownloadResult::writeFailure(code, fileFailure(QStringLiteral("Could not write"), part, code)));
            return;
        }
        if (file.write(bytes) != bytes.size()) {
            fail(RangeDownloadResult::writeFailure(0, file.errorString()));
            return;
        }
        const qint64 before = written;
        written += bytes.size();
        if (progress && !bytes.isEmpty())
            progress(written);
        if (over)
            fail(tooLong(before, sent));
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, consume);
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        // What arrived before a dropped connection is kept for the resume.
        if (reply->bytesAvailable() > 0)
            consume();
        loop.quit();
    });

    // The cancellation may come from any thread, even as this call returns; the abort
    // must run on this thread, and only while the loop is alive.
    struct Relay {
        std::mutex mutex;
        QObject* target = nullptr;
        std::atomic<bool> cancelled = false;
    };
    auto relay = std::make_shared<Relay>();
    relay->target = &loop;
    QPointer<QNetworkReply> guard(reply);
    const int handler = task.onCancel([relay, guard] {
        std::lock_guard lock(relay->mutex);
        if (!relay->target)
            return;
        QMetaObject::invokeMethod(
            relay->target,
            [relay, guard] {
                relay->cancelled = true;
                if (guard)
                    guard->abort();
            },
            Qt::QueuedConnection);
    });
    if (!reply->isFinished())
        loop.exec();
    task.remove(handler);
    {
        std::lock_guard lock(relay->mutex);
        relay->target = nullptr;
    }
    QCoreApplication::removePostedEvents(&loop);
    const bool cancelledByCaller = relay->cancelled;

    if (!failure && !cancelledByCaller && reply->error() == QNetworkReply::NoError)
        decide();
    if (file.isOpen()) {
        file.flush();
        file.close();
    }
    if (failure)
        return *failure;
    if (cancelledByCaller || task.isCancelled())
        return RangeDownloadResult::of(Kind::cancelled);
    if (reply->error() != QNetworkReply::NoError) {
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt reports an HTTP error status as a network error; the status is what counts.
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        if (status != 0 && status != 200 && status != 206 && !decided)
            return RangeDownloadResult::httpStatus(status);
        // Nothing here cancelled the transfer, so the network layer did: its transfer
        // time-out ends a stalled transfer as a cancellation.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return RangeDownloadResult::networkFailure(
                QNetworkReply::TimeoutError, QStringLiteral("No data arrived for %1 seconds").arg(transferTimeout));
        return RangeDownloadResult::networkFailure(int(reply->error()), reply->errorString());
    }
    return RangeDownloadResult::of(Kind::done);
}

} // namespace platform::net
