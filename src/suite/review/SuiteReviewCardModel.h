#pragma once

#include "suite/review/SuiteReview.h"
#include "suite/review/SuiteReviewAsk.h"

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace suite
{

// The review card: the review being written, whether it is on its way, and what is
// wrong with it. Main thread.
class SuiteReviewCardModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int rating READ rating NOTIFY draftChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY draftChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY draftChanged)
    Q_PROPERTY(int stateKind READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY stateChanged)
    Q_PROPERTY(QString problemMessage READ problemMessage NOTIFY problemChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString lead READ lead CONSTANT)
    Q_PROPERTY(QString thanks READ thanks CONSTANT)

public:
    struct State {
        enum class Kind { editing, sending, sent, failed };
        Kind kind = Kind::editing;
        QString failure; // failed: the sentence to show
        bool operator==(const State&) const = default;
    };

    // Sends a review and calls back once, on the main thread: nothing, or the sentence
    // for the person (empty when the failure has none).
    using Submit = std::function<void(const SuiteReview::Draft&, std::function<void(std::expected<void, QString>)>)>;

    SuiteReviewCardModel(SuiteApp app, std::shared_ptr<SuiteReviewAsk> ask, const QString& name, Submit submit,
        QObject* parent = nullptr);

    // Posting to the maker's web service through `network`, which must outlive the card.
    static Submit serviceSubmit(SuiteApp app, const QUrl& api, std::optional<QString> session,
        std::optional<QString> email, QNetworkAccessManager& network);

    SuiteApp app() const { return app_; }
    SuiteReviewAsk& ask() const { return *ask_; }
    const SuiteReview::Draft& draft() const { return draft_; }
    const State& state() const { return state_; }
    std::optional<SuiteReview::Problem> problem() const { return problem_; }

    QString appName() const;
    QString title() const;
    QString lead() const;
    static QString thanks();

    int rating() const { return draft_.rating; }
    QString name() const { return draft_.name; }
    QString body() const { return draft_.body; }
    void setName(const QString& name);
    void setBody(const QString& body);
    int stateKind() const { return int(state_.kind); }
    QString failure() const { return state_.failure; }
    QString problemMessage() const { return problem_ ? SuiteReview::message(*problem_) : QString(); }

    Q_INVOKABLE void pick(int stars);
    Q_INVOKABLE void edited();
    // Checks the review and, when it is sound, sends it; does nothing while one is on
    // its way.
    Q_INVOKABLE void send();
    Q_INVOKABLE void later();
    Q_INVOKABLE void never();

signals:
    void draftChanged();
    void stateChanged();
    void problemChanged();

private:
    void setState(State state);
    void setProblem(std::optional<SuiteReview::Problem> problem);

    SuiteApp app_;
    std::shared_ptr<SuiteReviewAsk> ask_;
    SuiteReview::Draft draft_;
    State state_;
    std::optional<SuiteReview::Problem> problem_;
    Submit submit;
};

// The app's holder of a review card: offers one when the app may ask, and lets it go.
class ReviewPrompt : public QObject
{
    Q_OBJECT
    Q_PROPERTY(suite::SuiteReviewCardModel* model READ model NOTIFY modelChanged)

public:
    ReviewPrompt(std::shared_ptr<SuiteReviewAsk> ask, bool available, SuiteReviewCardModel::Submit submit,
        QObject* parent = nullptr);

    SuiteReviewAsk& ask() const { return *ask_; }
    bool available() const { return available_; }
    SuiteReviewCardModel* model() const { return model_; }

    // Makes and publishes a card, and notes it as shown, when reviews are available
    // here, none is showing and the bookkeeping allows an ask. Whether a card shows.
    bool offer(const QString& name = QString());
    // The card goes away (after it was answered or closed).
    void dismiss();

signals:
    void modelChanged();

private:
    std::shared_ptr<SuiteReviewAsk> ask_;
    bool available_;
    SuiteReviewCardModel::Submit submit;
    SuiteReviewCardModel* model_ = nullptr;
};

} // namespace suite
