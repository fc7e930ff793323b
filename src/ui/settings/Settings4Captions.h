#pragma once

#include "captions/CaptionModelDownloader.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CaptionEngineRouter;

namespace Surfaces
{

// What the captions group shows for one state of the model download.
struct CaptionsGroupLook {
    QString footer; // empty: none
    QString detail; // the row's detail, or the unavailable reason
    QString primary; // the button that moves the download forward; empty: none
    QString plain; // "Cancel" or "Delete"; empty: none
    bool progress = false;
    bool indeterminate = false;
    bool ready = false; // the switch and delete rows in place of the download row

    bool operator==(const CaptionsGroupLook&) const = default;
};

CaptionsGroupLook captionsGroupLook(const CaptionModelDownloader::Phase& phase, const QString& statusLine,
    const std::optional<QString>& unavailable, const std::optional<QString>& lastFallback, qint64 manifestTotal);

// "Frees 629.5 MB. Captions go back to the system recognizer."
QString captionsFreesSentence(qint64 manifestTotal);

// The captions group's model over the app's one downloader and engine router. Main thread.
class Settings4Captions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString unavailable READ unavailableText NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(QString plainLabel READ plainLabel NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(double progressTotal READ progressTotal NOTIFY changed)
    Q_PROPERTY(QStringList stageTitles READ stageTitles NOTIFY changed)
    Q_PROPERTY(QStringList stageStates READ stageStates NOTIFY changed)
    Q_PROPERTY(QString freesDetail READ freesDetail NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)

public:
    Settings4Captions(CaptionModelDownloader& downloader, CaptionEngineRouter& router, QObject* parent = nullptr);

    // Why better captions cannot run here; asked on each change.
    std::function<std::optional<QString>()> unavailable;
    // The switch's value and its write rule (the settings model's).
    std::function<bool()> isEnabled;
    std::function<void(bool)> setEnabledRule;

    QString phaseName() const;
    QString unavailableText() const { return unavailable ? unavailable().value_or(QString()) : QString(); }
    QString footer() const { return look().footer; }
    QString detail() const { return look().detail; }
    QString primaryLabel() const { return look().primary; }
    QString plainLabel() const { return look().plain; }
    bool showsProgress() const { return look().progress; }
    bool indeterminate() const { return look().indeterminate; }
    bool ready() const { return look().ready; }
    double progressValue() const { return double(downloader_->phase().have); }
    double progressTotal() const { return double(std::max<qint64>(downloader_->totalSize(), 1)); }
    QStringList stageTitles() const;
    QStringList stageStates() const;
    QString freesDetail() const { return captionsFreesSentence(downloader_->totalSize()); }
    bool enabled() const { return isEnabled && isEnabled(); }

    // The group came on screen: the phase is brought up to what lies on disk.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void pressPrimary();
    Q_INVOKABLE void pressPlain();
    Q_INVOKABLE void deleteModel();
    Q_INVOKABLE void setEnabled(bool on);
    // Tells the view to read everything again (the switch was written elsewhere).
    void touch() { emit changed(); }

signals:
    void changed();

private:
    CaptionsGroupLook look() const;

    QPointer<CaptionModelDownloader> downloader_;
    QPointer<CaptionEngineRouter> router_;
};

} // namespace Surfaces
