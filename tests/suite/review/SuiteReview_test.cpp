// A review: its checks, its posting to the maker's web service (a local server here)
// and the card that sends it.

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "suite/review/SuiteReview.h"
#include "suite/review/SuiteReviewCardModel.h"

#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

using kivo::test::kEventCeiling;
using namespace suite;
using kivo::test::LocalHttpServer;
using Fault = LocalHttpServer::Fault;

namespace
{

const QString token = QStringLiteral("s3cr3t-T0KEN-value");

platform::Defaults& freshStore()
{
    static int suites = 0;
    static std::vector<std::unique_ptr<platform::Defaults>> stores;
    stores.push_back(std::make_unique<platform::Defaults>(QStringLiteral("test.card.%1").arg(++suites)));
    return *stores.back();
}

SuiteReview::Draft sound()
{
    return { 4, QStringLiteral("  Ada "), QStringLiteral("Works well for my lessons.\n") };
}

// Posts one review and waits for the answer.
std::expected<void, SuiteReview::SubmitError> post(const QUrl& api, std::optional<QString> session,
    std::optional<QString> email = std::nullopt, int timeoutMs = SuiteReview::requestTimeoutMs)
{
    QNetworkAccessManager network;
    std::optional<std::expected<void, SuiteReview::SubmitError>> result;
    SuiteReview::submit(
        sound(), SuiteApp::kivo, api, session, email, network,
        [&](std::expected<void, SuiteReview::SubmitError> r) { result = r; }, timeoutMs);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return result.has_value(); }, kEventCeiling));
    return result.value_or(std::unexpected(SuiteReview::SubmitError::offline("test gave up")));
}

QJsonObject bodyOf(const LocalHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

Fault answer(int status, QByteArray body = {}, QByteArray headers = {})
{
    Fault f;
    f.kind = Fault::Kind::answer;
    f.status = status;
    f.body = body;
    f.headers = headers;
    return f;
}

} // namespace

TEST(SuiteReview, ChecksAReview)
{
    using P = SuiteReview::Problem;
    const QString sixty(60, 'n');
    const QString body10 = QStringLiteral("0123456789");
    struct Case {
        SuiteReview::Draft draft;
        std::optional<P> problem;
    };
    const Case cases[] = {
        { { 0, "Ada", body10 }, P::rating },
        { { 6, "Ada", body10 }, P::rating },
        { { -1, "", "" }, P::rating },
        { { 1, " A ", body10 }, P::name },
        { { 5, "Ad", body10 }, std::nullopt },
        { { 5, sixty, body10 }, std::nullopt },
        { { 5, sixty + "n", body10 }, P::name },
        { { 5, "Zoë", body10 }, std::nullopt },
        { { 5, "👩‍💻", body10 }, P::name }, // one character, however many code points
        { { 5, "Ada", "\n 012345678 \t" }, P::body },
        { { 5, "Ada", " " + body10 + " " }, std::nullopt },
        { { 5, "Ada", QString(1000, 'x') }, std::nullopt },
        { { 5, "Ada", QString(1001, 'x') }, P::body },
        { { 5, "Ada", QString(10, QChar(0x00E9)) }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.draft.name + " / " + c.draft.body.left(20)).toStdString());
        EXPECT_EQ(SuiteReview::problem(c.draft), c.problem);
    }
    EXPECT_EQ(SuiteReview::message(P::body), "Tell us a little more, at least a sentence.");
    EXPECT_EQ(SuiteReview::product(SuiteApp::kivo), "kivo.pro");
    EXPECT_EQ(SuiteReview::displayName(SuiteApp::quennet), "Quennet");
}

TEST(SuiteReview, Sentences)
{
    using E = SuiteReview::SubmitError;
    const QString tryAgain
        = "The site did not take it just now. Try again in a minute, or write to " + SuiteReview::contactAddress + ".";
    const std::pair<E, QString> cases[] = {
        { E::refused(400, "bad_rating"), "Pick a star rating first." },
        { E::refused(400, "bad_name"), "Add the name you want shown, two characters or more." },
        { E::refused(422, "bad_body"), "Tell us a little more, at least a sentence." },
        { E::refused(500, ""), tryAgain },
        { E::refused(403, "banned"), tryAgain },
        { E::offline("Host not found: api.example"),
            "We could not reach " + SuiteReview::siteHost + ". Check the connection and try again." },
        { E::tooMany(), "That is enough reviews for one day from this connection. Try again tomorrow." },
    };
    for (const auto& [error, sentence] : cases)
        EXPECT_EQ(error.errorDescription(), sentence);
}

TEST(SuiteReview, PostsTheReviewAndReadsTheAnswer)
{
    LocalHttpServer server;
    const QUrl api = server.base("api/v1");
    using E = SuiteReview::SubmitError;
    struct Case {
        const char* what;
        Fault fault;
        std::expected<void, E> result;
    };
    const Case cases[] = {
        { "accepted", answer(201, "{}"), {} },
        { "accepted, answer not read", answer(200, "not json"), {} },
        { "too many", answer(429, "{\"error\":\"slow_down\"}"), std::unexpected(E::tooMany()) },
        { "refused with a code", answer(400, "{\"error\":\"bad_name\"}"),
            std::unexpected(E::refused(400, "bad_name")) },
        { "refused without JSON", answer(500, "<html>oops</html>"), std::unexpected(E::refused(500, "")) },
        { "refused, code not a text", answer(400, "{\"error\":5}"), std::unexpected(E::refused(400, "")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.queue("/api/v1/reviews", c.fault);
        EXPECT_EQ(post(api, std::nullopt, QStringLiteral("  Ada@Example.ORG ")), c.result);
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    const LocalHttpServer::Request& first = requests.front();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/api/v1/reviews");
    EXPECT_TRUE(first.head.toLower().contains("content-type: application/json"));
    EXPECT_FALSE(first.sentCookieOrCredentials);
    EXPECT_EQ(bodyOf(first),
        QJsonObject({ { "name", "Ada" }, { "rating", 4 }, { "body", "Works well for my lessons." },
            { "product", "kivo.pro" }, { "source", "app" }, { "email", "ada@example.org" } }));
}

TEST(SuiteReview, SessionTokenOrEmailAddress)
{
    LocalHttpServer server;
    struct Case {
        const char* what;
        std::optional<QString> session;
        std::optional<QString> email;
        bool authorized;
        std::optional<QString> sentEmail;
    };
    const Case cases[] = {
        { "token: no address", token, "ada@example.org", true, std::nullopt },
        { "empty token is none", "", "Ada@Example.org", false, "ada@example.org" },
        { "blank address not sent", std::nullopt, " \n\t", false, std::nullopt },
        { "neither", std::nullopt, std::nullopt, false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.queue("/reviews", answer(201));
        EXPECT_TRUE(post(server.base(), c.session, c.email).has_value());
        const auto request = server.requests().back();
        EXPECT_EQ(request.sentCookieOrCredentials, c.authorized);
        if (c.authorized) {
            EXPECT_TRUE(request.head.contains("Authorization: Bearer " + token.toUtf8()));
        }
        const QJsonObject body = bodyOf(request);
        EXPECT_EQ(body.contains("email"), c.sentEmail.has_value());
        if (c.sentEmail) {
            EXPECT_EQ(body.value("email").toString(), *c.sentEmail);
        }
    }
}

// The token travels only over https, or plain http to this machine for tests; a
// redirect elsewhere is not followed; the log never shows it.
TEST(SuiteReview, KeepsTheTokenSafe)
{
    platform::log::Capture log;
    const std::tuple<const char*, std::optional<QString>, bool> addresses[] = {
        { "https://api.example.org/", token, true },
        { "http://api.example.org/", token, false },
        { "http://api.example.org/", std::nullopt, true },
        { "http://127.0.0.1:8080/", token, true },
        { "http://localhost:8080/", token, true },
        { "http://[::1]:8080/", token, true },
        { "http://127.0.0.1.example.org/", token, false },
        { "ftp://api.example.org/", std::nullopt, false },
        { "file:///tmp/reviews", std::nullopt, false },
    };
    for (const auto& [address, session, usable] : addresses) {
        SCOPED_TRACE(address);
        const auto request = SuiteReview::request(QUrl(QString::fromLatin1(address)), session);
        EXPECT_EQ(request.has_value(), usable);
        if (request) {
            EXPECT_EQ(request->transferTimeout(), 20000);
        }
    }
    const auto refused = post(QUrl("http://api.example.org/"), token);
    EXPECT_EQ(refused, std::unexpected(SuiteReview::SubmitError::offline("unusable service address")));

    LocalHttpServer server;
    LocalHttpServer elsewhere;
    // A redirect on the same host is followed; to another host (another port is another
    // server) it is refused, and that server never sees the review.
    server.queue("/reviews", answer(307, {}, "Location: " + server.base("v2/reviews").toEncoded() + "\r\n"));
    server.queue("/v2/reviews", answer(201));
    EXPECT_TRUE(post(server.base(), token).has_value());
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/v2/reviews");

    for (const QUrl& target :
        { elsewhere.base("reviews"), QUrl("http://localhost:" + QString::number(server.base().port()) + "/reviews") }) {
        SCOPED_TRACE(target.toString().toStdString());
        elsewhere.queue("/reviews", answer(201));
        server.queue("/reviews", answer(302, {}, "Location: " + target.toEncoded() + "\r\n"));
        const auto result = post(server.base(), token);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), SuiteReview::SubmitError::refused(302, ""));
    }
    EXPECT_TRUE(elsewhere.requests().empty());

    // Failures of every kind leave no trace of the token in the log.
    server.queue("/reviews", answer(401, "{\"error\":\"bad_token\"}"));
    EXPECT_FALSE(post(server.base(), token).has_value());
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

TEST(SuiteReview, ATransferThatFailsIsOffline)
{
    LocalHttpServer server;
    // Stalled after the headers: given up at the request's limit (shortened here; the
    // real limit is checked above).
    server.serve("/reviews", "x");
    server.queue("/reviews", Fault { Fault::Kind::stall });
    auto result = post(server.base(), std::nullopt, std::nullopt, 300);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, SuiteReview::SubmitError::Kind::offline);

    // Dropped half way, and nobody listening at all.
    server.queue("/reviews", Fault { Fault::Kind::drop, 200, 0 });
    result = post(server.base(), std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, SuiteReview::SubmitError::Kind::offline);
    QUrl closed = server.base();
    {
        LocalHttpServer gone;
        closed = gone.base();
    }
    result = post(closed, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, SuiteReview::SubmitError::Kind::offline);
    EXPECT_EQ(result.error().errorDescription(),
        "We could not reach " + SuiteReview::siteHost + ". Check the connection and try again.");
}

TEST(SuiteReview, ServiceAddressIsASetting)
{
    platform::Defaults& store = freshStore();
    EXPECT_EQ(SuiteReview::serviceURL(store), QUrl(SuiteReview::defaultService));
    store.set(SuiteReview::serviceKey, "http://127.0.0.1:9999/api/");
    EXPECT_EQ(SuiteReview::serviceURL(store), QUrl("http://127.0.0.1:9999/api/"));
    store.set(SuiteReview::serviceKey, "not a url");
    EXPECT_EQ(SuiteReview::serviceURL(store), QUrl(SuiteReview::defaultService));
}

TEST(SuiteReviewCardModel, SendsOnceAndRecordsTheOutcome)
{
    platform::Defaults& store = freshStore();
    auto ask = std::make_shared<SuiteReviewAsk>(SuiteApp::kivo, store);
    std::vector<std::function<void(std::expected<void, QString>)>> pending;
    int sends = 0;
    SuiteReviewCardModel card(SuiteApp::kivo, ask, "Ada", [&](const SuiteReview::Draft& d, auto done) {
        ++sends;
        EXPECT_EQ(d.rating, 5);
        pending.push_back(done);
    });
    using K = SuiteReviewCardModel::State::Kind;
    EXPECT_EQ(card.title(), "How is Kivo treating you?");
    EXPECT_EQ(card.draft(), (SuiteReview::Draft { 0, "Ada", "" }));
    EXPECT_EQ(card.state().kind, K::editing);

    // A review with problems is not sent; the star pick clears only the rating problem.
    card.send();
    EXPECT_EQ(card.problem(), SuiteReview::Problem::rating);
    card.pick(5);
    EXPECT_EQ(card.problem(), std::nullopt);
    card.setName("A");
    card.setBody("A fine tool for my lessons.");
    card.send();
    EXPECT_EQ(card.problem(), SuiteReview::Problem::name);
    card.pick(5);
    EXPECT_EQ(card.problem(), SuiteReview::Problem::name);
    card.edited();
    EXPECT_EQ(card.problem(), std::nullopt);
    EXPECT_EQ(card.state().kind, K::editing);
    EXPECT_EQ(sends, 0);

    // A failure shows its sentence and leaves the bookkeeping alone; a second send while
    // one travels does nothing.
    card.setName("Ada");
    card.send();
    card.send();
    EXPECT_EQ(card.state().kind, K::sending);
    ASSERT_EQ(sends, 1);
    pending.back()(std::unexpected(QString("We could not reach somewhere.")));
    EXPECT_EQ(card.state(), (SuiteReviewCardModel::State { K::failed, "We could not reach somewhere." }));
    EXPECT_EQ(ask->answer(), std::nullopt);
    card.send();
    pending.back()(std::unexpected(QString()));
    EXPECT_EQ(card.state().failure, "The site did not take it just now. Try again in a minute.");

    card.send();
    pending.back()({});
    EXPECT_EQ(card.state().kind, K::sent);
    EXPECT_EQ(ask->answer(), SuiteReviewAsk::Answer::sent);
    EXPECT_FALSE(ask->shouldAsk());

    card.later();
    EXPECT_EQ(ask->laterCount(), 1);
    card.never();
    EXPECT_EQ(ask->answer(), SuiteReviewAsk::Answer::never);
    EXPECT_EQ(card.state().kind, K::sent);
}

TEST(SuiteReviewCardModel, SendsToTheServiceAndShowsItsSentence)
{
    LocalHttpServer server;
    QNetworkAccessManager network;
    platform::Defaults& store = freshStore();
    auto ask = std::make_shared<SuiteReviewAsk>(SuiteApp::kivo, store);
    SuiteReviewCardModel card(SuiteApp::kivo, ask, "Ada",
        SuiteReviewCardModel::serviceSubmit(SuiteApp::kivo, server.base(), std::nullopt, std::nullopt, network));
    card.pick(3);
    card.setBody("It records my lessons well.");
    server.queue("/reviews", answer(400, "{\"error\":\"bad_body\"}"));
    card.send();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return card.state().kind != SuiteReviewCardModel::State::Kind::sending; }));
    EXPECT_EQ(card.state().failure, "Tell us a little more, at least a sentence.");
    server.queue("/reviews", answer(201));
    card.send();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return card.state().kind == SuiteReviewCardModel::State::Kind::sent; }));
    EXPECT_EQ(ask->answer(), SuiteReviewAsk::Answer::sent);
}

TEST(ReviewPrompt, OffersACardOnlyWhenTheAppMayAsk)
{
    platform::Defaults& store = freshStore();
    QDateTime now = QDateTime::fromString("2026-12-20T12:00:00Z", Qt::ISODate);
    auto ask = std::make_shared<SuiteReviewAsk>(SuiteApp::kivo, store, [&] { return now; });
    const auto noSubmit = [](const SuiteReview::Draft&, auto done) { done({}); };
    ReviewPrompt prompt(ask, true, noSubmit);
    EXPECT_FALSE(prompt.offer());
    for (int day = 5; day > 1; --day)
        ask->noteActive(now.addDays(-day));
    ReviewPrompt unavailable(ask, false, noSubmit);
    EXPECT_FALSE(unavailable.offer());
    EXPECT_EQ(unavailable.model(), nullptr);
    ASSERT_TRUE(prompt.offer("Ada"));
    ASSERT_NE(prompt.model(), nullptr);
    EXPECT_EQ(prompt.model()->draft().name, "Ada");
    EXPECT_EQ(ask->lastAskedAt(), now);
    prompt.dismiss();
    EXPECT_EQ(prompt.model(), nullptr);
    EXPECT_FALSE(prompt.offer()) << "asked less than a day ago";
}
