#pragma once

#include "suite/SuiteApp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace platform
{
class Defaults;
}

// A short review (stars, the name to show, a few sentences) and its posting to the
// maker's web service.
namespace suite::SuiteReview
{

constexpr int nameLimit = 60; // characters
constexpr int bodyMinimum = 10; // characters
constexpr int bodyLimit = 1000; // characters
constexpr int requestTimeoutMs = 20000;

// The maker's site as people read it, and where to write to.
inline const QString siteHost = QStringLiteral("norrix.app");
inline const QString contactAddress = QStringLiteral("hello@norrix.app");
// The web service's base address is a setting, under this key of the standard
// defaults; without it, the maker's own.
inline const QString serviceKey = QStringLiteral("suite.serviceURL");
inline const QString defaultService = QStringLiteral("https://api.norrix.app/");
QUrl serviceURL(const platform::Defaults& defaults);

struct Draft {
    int rating = 0; // stars 1 to 5; 0 while none is picked
    QString name;
    QString body;
    bool operator==(const Draft&) const = default;
};

enum class Problem { rating, name, body };
QString message(Problem problem);

struct SubmitError {
    enum class Kind { refused, offline, tooMany };
    Kind kind = Kind::offline;
    int status = 0; // refused: the HTTP status
    QString text; // refused: the service's error code (may be empty); offline: why
    bool operator==(const SubmitError&) const = default;

    static SubmitError refused(int status, const QString& code) { return { Kind::refused, status, code }; }
    static SubmitError offline(const QString& why) { return { Kind::offline, 0, why }; }
    static SubmitError tooMany() { return { Kind::tooMany, 0, {} }; }
    // The sentence for the person; never the status nor the transfer's own words.
    QString errorDescription() const;
};

QString product(SuiteApp app);
QString displayName(SuiteApp app);

// The first problem of a review, counted in user-perceived characters after trimming.
std::optional<Problem> problem(const Draft& draft);
// The request body; checks nothing. An e-mail address goes only when it is not blank,
// trimmed and in lower case.
QJsonObject payload(const Draft& draft, SuiteApp app, const std::optional<QString>& email);

// The POST to "<api>/reviews". With a session (a bearer token, not empty) the request
// carries it and no e-mail address; a token goes only over https, or plain http to this
// machine. Unusable: none.
std::optional<QNetworkRequest> request(
    const QUrl& api, const std::optional<QString>& session, int timeoutMs = requestTimeoutMs);

// Sends one review; `done` is called once on the main thread. Follows a redirect only on
// the same host and scheme, and never writes the token or the address that carries it
// to the log.
void submit(const Draft& draft, SuiteApp app, const QUrl& api, const std::optional<QString>& session,
    const std::optional<QString>& email, QNetworkAccessManager& network,
    std::function<void(std::expected<void, SubmitError>)> done, int timeoutMs = requestTimeoutMs);

} // namespace suite::SuiteReview
