#pragma once

#include "design/Theme.h"
#include "updates/Changelog.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace Surfaces
{

// The header and footer texts of What's New.
namespace WhatsNewTexts
{
// "Kivo updated to <version>" after an update, else "What's new in Kivo".
QString title(bool justUpdated, const std::optional<QString>& arrived, const QString& current);
QString subtitle(bool justUpdated);
// "Kivo " and the version just installed, or the current one.
QString footer(const std::optional<QString>& arrived, const QString& current);
} // namespace WhatsNewTexts

// What the What's New window shows: the header for an update just installed or for the
// list, and every release note. Main thread only.
class WhatsNewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool justUpdated READ justUpdated NOTIFY justUpdatedChanged)
    Q_PROPERTY(QString arrivedVersion READ arrivedVersion NOTIFY arrivedChanged)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY headerChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY headerChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(QVariantMap look READ look NOTIFY lookChanged)

public:
    explicit WhatsNewModel(QObject* parent = nullptr);

    bool justUpdated() const { return justUpdated_; }
    void setJustUpdated(bool value);
    const std::optional<ChangelogEntry>& arrived() const { return arrived_; }
    QString arrivedVersion() const { return arrived_ ? arrived_->version : QString(); }
    void setArrived(std::optional<ChangelogEntry> entry);

    QString title() const;
    QString subtitle() const;
    QString footer() const;

    // Each entry: version, date, headline, points (a list of texts), isLatest.
    QVariantList entries() const { return entries_; }
    void setEntries(const std::vector<ChangelogEntry>& entries);
    // The version the header names when nothing arrived.
    void setCurrentVersion(const QString& version);

    QVariantMap look() const { return look_; }
    void setTheme(const Theme& theme);

    // The window closes, as its close button does; set by the window's controller.
    Q_INVOKABLE void done();
    std::function<void()> close;

signals:
    void justUpdatedChanged();
    void arrivedChanged();
    void headerChanged();
    void entriesChanged();
    void lookChanged();

private:
    bool justUpdated_ = false;
    std::optional<ChangelogEntry> arrived_;
    QString currentVersion_;
    QVariantList entries_;
    QVariantMap look_;
};

} // namespace Surfaces
