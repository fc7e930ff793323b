#include "suite/review/SuiteReviewCardModel.h"

#include <QPointer>

namespace suite
{

SuiteReviewCardModel::SuiteReviewCardModel(
    SuiteApp app, std::shared_ptr<SuiteReviewAsk> ask, const QString& name, Submit submit, QObject* parent)
    : QObject(parent)
    , app_(app)
    , ask_(std::move(ask))
    , draft_ { 0, name, QString() }
    , submit(std::move(submit))
{
}

SuiteReviewCardModel::Submit SuiteReviewCardModel::serviceSubmit(SuiteApp app, const QUrl& api,
    std::optional<QString> session, std::optional<QString> email, QNetworkAccessManager& network)
{
    return [app, api, session, email, &network](
               const SuiteReview::Draft& draft, std::function<void(std::expected<void, QString>)> done) {
        SuiteReview::submit(draft, app, api, session, email, network,
            [done = std::move(done)](std::expected<void, SuiteReview::SubmitError> result) {
                if (result)
                    done({});
                else
                    done(std::unexpected(result.error().errorDescription()));
            });
    };
}

QString SuiteReviewCardModel::appName() const
{
    return SuiteReview::displayName(app_);
}

QString SuiteReviewCardModel::title() const
{
    return QStringLiteral("How is ") + appName() + QStringLiteral(" treating you?");
}

QString SuiteReviewCardModel::lead() const
{
    return QStringLiteral("A star rating and a few honest words. It goes on ") + SuiteReview::siteHost
        + QStringLiteral(
            " once we have read it, with your first name, so the next person has something real to go on.");
}

QString SuiteReviewCardModel::thanks()
{
    return QStringLiteral("Thank you. It is in the queue and goes up once it has been read.");
}

void SuiteReviewCardModel::setName(const QString& name)
{
    if (draft_.name == name)
        return;
    draft_.name = name;
    emit draftChanged();
}

void SuiteReviewCardModel::setBody(const QString& body)
{
    if (draft_.body == body)
        return;
    draft_.body = body;
    emit draftChanged();
}

void SuiteReviewCardModel::setState(State state)
{
    if (state_ == state)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

void SuiteReviewCardModel::setProblem(std::optional<SuiteReview::Problem> problem)
{
    if (problem_ == problem)
        return;
    problem_ = problem;
    emit problemChanged();
}

void SuiteReviewCardModel::pick(int stars)
{
    if (draft_.rating != stars) {
        draft_.rating = stars;
        emit draftChanged();
    }
    if (problem_ == SuiteReview::Problem::rating)
        setProblem(std::nullopt);
}

void SuiteReviewCardModel::edited()
{
    setProblem(std::nullopt);
}

void SuiteReviewCardModel::send()
{
    if (state_.kind == State::Kind::sending)
        return;
    setProblem(SuiteReview::problem(draft_));
    if (problem_)
        return;
    setState({ State::Kind::sending, {} });
    QPointer<SuiteReviewCardModel> self(this);
    submit(draft_, [self](std::expected<void, QString> result) {
        if (!self)
            return;
        if (result) {
            self->ask_->sent();
            self->setState({ State::Kind::sent, {} });
            return;
        }
        const QString sentence = result.error().isEmpty()
            ? QStringLiteral("The site did not take it just now. Try again in a minute.")
            : result.error();
        self->setState({ State::Kind::failed, sentence });
    });
}

void SuiteReviewCardModel::later()
{
    ask_->later();
}

void SuiteReviewCardModel::never()
{
    ask_->never();
}

ReviewPrompt::ReviewPrompt(
    std::shared_ptr<SuiteReviewAsk> ask, bool available, SuiteReviewCardModel::Submit submit, QObject* parent)
    : QObject(parent)
    , ask_(std::move(ask))
    , available_(available)
    , submit(std::move(submit))
{
}

bool ReviewPrompt::offer(const QString& name)
{
    if (model_)
        return true;
    if (!available_ || !ask_->shouldAsk())
        return false;
    model_ = new SuiteReviewCardModel(ask_->app(), ask_, name, submit, this);
    ask_->noteShown();
    emit modelChanged();
    return true;
}

void ReviewPrompt::dismiss()
{
    if (!model_)
        return;
    model_->deleteLater();
    model_ = nullptr;
    emit modelChanged();
}

} // namespace suite
