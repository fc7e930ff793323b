#include "suite/review/SuiteReview.h"

#include "platform/defaults/Defaults.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <memory>

namespace suite::SuiteReview
{

namespace
{

// An answer's error code sits in a small JSON object; more than this is not one.
constexpr qint64 kAnswerLimitBytes = 64 * 1024;

qsizetype characters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isThisMachine(const QUrl& url)
{
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool hasSession(const std::optional<QString>& session)
{
    return session && !session->isEmpty();
}

void deliver(std::function<void(std::expected<void, SubmitError>)> done, std::expected<void, SubmitError> result)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), result] { done(result); });
}

} // namespace

QUrl serviceURL(const platform::Defaults& defaults)
{
    const QUrl stored(defaults.stringValue(serviceKey).value_or(QString()).trimmed());
    if (stored.isValid() && !stored.host().isEmpty()
        && (stored.scheme() == QLatin1String("https") || stored.scheme() == QLatin1String("http")))
        return stored;
    return QUrl(defaultService);
}

QString message(Problem problem)
{
    switch (problem) {
    case Problem::rating:
        return QStringLiteral("Pick a star rating first.");
    case Problem::name:
        return QStringLiteral("Add the name you want shown, two characters or more.");
    case Problem::body:
        return QStringLiteral("Tell us a little more, at least a sentence.");
    }
    return {};
}

QString SubmitError::errorDescription() const
{
    switch (kind) {
    case Kind::refused:
        if (text == QLatin1String("bad_rating"))
            return message(Problem::rating);
        if (text == QLatin1String("bad_name"))
            return message(Problem::name);
        if (text == QLatin1String("bad_body"))
            return message(Problem::body);
        return QStringLiteral("The site did not take it just now. Try again in a minute, or write to ") + contactAddress
            + QStringLiteral(".");
    case Kind::offline:
        return QStringLiteral("We could not reach ") + siteHost
            + QStringLiteral(". Check the connection and try again.");
    case Kind::tooMany:
        return QStringLiteral("That is enough reviews for one day from this connection. Try again tomorrow.");
    }
    return {};
}

QString product(SuiteApp app)
{
    return rawValue(app) + QStringLiteral(".pro");
}

QString displayName(SuiteApp app)
{
    switch (app) {
    case SuiteApp::ostrel:
        return QStringLiteral("Ostrel");
    case SuiteApp::kivo:
        return QStringLiteral("Kivo");
    case SuiteApp::quennet:
        return QStringLiteral("Quennet");
    }
    return {};
}

std::optional<Problem> problem(const Draft& draft)
{
    if (draft.rating < 1 || draft.rating > 5)
        return Problem::rating;
    const qsizetype name = characters(draft.name.trimmed());
    if (name < 2 || name > nameLimit)
        return Problem::name;
    const qsizetype body = characters(draft.body.trimmed());
    if (body < bodyMinimum || body > bodyLimit)
        return Problem::body;
    return std::nullopt;
}

QJsonObject payload(const Draft& draft, SuiteApp app, const std::optional<QString>& email)
{
    QJsonObject object {
        { QStringLiteral("name"), draft.name.trimmed() },
        { QStringLiteral("rating"), draft.rating },
        { QStringLiteral("body"), draft.body.trimmed() },
        { QStringLiteral("product"), product(app) },
        { QStringLiteral("source"), QStringLiteral("app") },
    };
    if (email && !email->trimmed().isEmpty())
        object.insert(QStringLiteral("email"), email->trimmed().toLower());
    return object;
}

std::optional<QNetworkRequest> request(const QUrl& api, const std::optional<QString>& session, int timeoutMs)
{
    const bool secure = api.scheme() == QLatin1String("https");
    if (!api.isValid() || api.host().isEmpty() || (!secure && api.scheme() != QLatin1String("http")))
        return std::nullopt;
    // A token over plain http would travel readable by anyone on the way.
    if (hasSession(session) && !secure && !isThisMachine(api))
        return std::nullopt;
    QUrl address = api;
    QString path = address.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    address.setPath(path + QStringLiteral("reviews"));
    QNetworkRequest r(address);
    r.setTransferTimeout(timeoutMs);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    if (hasSession(session))
        r.setRawHeader("Authorization", "Bearer " + session->toUtf8());
    return r;
}

void submit(const Draft& draft, SuiteApp app, const QUrl& api, const std::optional<QString>& session,
    const std::optional<QString>& email, QNetworkAccessManager& network,
    std::function<void(std::expected<void, SubmitError>)> done, int timeoutMs)
{
    const auto r = request(api, session, timeoutMs);
    if (!r) {
        deliver(std::move(done), std::unexpected(SubmitError::offline(QStringLiteral("unusable service address"))));
        return;
    }
    const QByteArray body
        = QJsonDocument(payload(draft, app, hasSession(session) ? std::nullopt : email)).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = network.post(*r, body);
    const QUrl origin = r->url();
    auto redirectRefused = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin, redirectRefused](const QUrl& to) {
        // Another host (or a step down to plain http) would receive the review and the token.
        if (to.host().compare(origin.host(), Qt::CaseInsensitive) == 0 && to.scheme() == origin.scheme()
            && to.port(origin.port()) == origin.port()) {
            emit reply->redirectAllowed();
            return;
        }
        *redirectRefused = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, redirectRefused, done = std::move(done)] {
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (*redirectRefused) {
            done(std::unexpected(SubmitError::refused(statusAttribute.toInt(), QString())));
            return;
        }
        // A transfer that failed on the way (refused, dropped, timed out) failed, whatever
        // status may already have arrived; HTTP's own errors are judged by their status.
        const int error = int(reply->error());
        if (error > 0 && error < 200) {
            done(std::unexpected(SubmitError::offline(reply->errorString())));
            return;
        }
        if (!statusAttribute.isValid()) {
            done(std::unexpected(SubmitError::offline(
                reply->error() != QNetworkReply::NoError ? reply->errorString() : QStringLiteral("no HTTP response"))));
            return;
        }
        const int status = statusAttribute.toInt();
        if (status == 429) {
            done(std::unexpected(SubmitError::tooMany()));
            return;
        }
        if (status >= 200 && status <= 299) {
            done({});
            return;
        }
        const QJsonDocument answer = QJsonDocument::fromJson(reply->read(kAnswerLimitBytes));
        const QJsonValue code = answer.isObject() ? answer.object().value(QStringLiteral("error")) : QJsonValue();
        done(std::unexpected(SubmitError::refused(status, code.isString() ? code.toString() : QString())));
    });
}

} // namespace suite::SuiteReview
