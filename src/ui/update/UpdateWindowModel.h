#pragma once

#include "design/Theme.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace Surfaces
{

// The steps the updater's window shows, one at a time.
enum class UpdateWindowPhase { offer, downloading, unpacking, ready, installing, upToDate, failed };

// The window's texts for a step: its heading, its line under the heading, and the
// buttons from the left ("" where a step has fewer).
struct UpdateWindowTexts {
    QString heading;
    QString detail;
    QString leftButton;
    QString middleButton;
    QString defaultButton;
    bool operator==(const UpdateWindowTexts&) const = default;

    // `version`: the offered version as shown; `current`: the running one; `sentence`:
    // the failure's sentence.
    static UpdateWindowTexts of(
        UpdateWindowPhase phase, const QString& version, const QString& current, const QString& sentence = QString());
};

// "12.3 MB of 45.6 MB" (one decimal, whatever the locale); only the received part when
// the size is not known.
QString progressText(qint64 received, qint64 expected);

// The model of the updater's window: the offer with its release notes (Skip, Later,
// Install), the download's progress, the install and relaunch, and the answers. Main
// thread only.
class UpdateWindowModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString leftButton READ leftButton NOTIFY changed)
    Q_PROPERTY(QString middleButton READ middleButton NOTIFY changed)
    Q_PROPERTY(QString defaultButton READ defaultButton NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressLine READ progressLine NOTIFY changed)
    Q_PROPERTY(QVariantMap look READ look NOTIFY lookChanged)

public:
    explicit UpdateWindowModel(QObject* parent = nullptr);

    UpdateWindowPhase phase() const { return phase_; }
    QString phaseName() const;
    QString heading() const { return texts_.heading; }
    QString detail() const { return texts_.detail; }
    QString notes() const { return notes_; }
    QString leftButton() const { return texts_.leftButton; }
    QString middleButton() const { return texts_.middleButton; }
    QString defaultButton() const { return texts_.defaultButton; }
    // 0 to 1; -1 while the amount is not known.
    double progress() const { return progress_; }
    QString progressLine() const { return progressLine_; }
    QVariantMap look() const { return look_; }

    void setCurrentVersion(const QString& version) { current_ = version; }
    void show(UpdateWindowPhase phase, const QString& version, const QString& notes = {}, const QString& sentence = {});
    void setProgress(qint64 received, qint64 expected);
    void setTheme(const Theme& theme);

    // The buttons, by place; what each does is the controller's.
    Q_INVOKABLE void pressLeft();
    Q_INVOKABLE void pressMiddle();
    Q_INVOKABLE void pressDefault();
    std::function<void(int place)> pressed; // 0 left, 1 middle, 2 default

signals:
    void changed();
    void lookChanged();

private:
    UpdateWindowPhase phase_ = UpdateWindowPhase::upToDate;
    QString current_;
    QString version_;
    QString notes_;
    UpdateWindowTexts texts_;
    double progress_ = -1;
    QString progressLine_;
    QVariantMap look_;
};

} // namespace Surfaces
