#include "ui/update/WhatsNewModel.h"

#include "ui/update/UpdateLook.h"

namespace Surfaces
{

namespace WhatsNewTexts
{

QString title(bool justUpdated, const std::optional<QString>& arrived, const QString& current)
{
    if (!justUpdated)
        return QStringLiteral("What's new in Kivo");
    return QStringLiteral("Kivo updated to ") + arrived.value_or(current);
}

QString subtitle(bool justUpdated)
{
    return justUpdated ? QStringLiteral("Here is what changed. Everything you recorded is exactly where you left it.")
                       : QStringLiteral("Every release Kivo has shipped, newest first.");
}

QString footer(const std::optional<QString>& arrived, const QString& current)
{
    return QStringLiteral("Kivo ") + arrived.value_or(current);
}

} // namespace WhatsNewTexts

WhatsNewModel::WhatsNewModel(QObject* parent)
    : QObject(parent)
    , currentVersion_(Changelog::currentVersion())
    , look_(UpdateLook::look(Theme::preset(ThemeID::stageBlack)))
{
    setEntries(Changelog::entries());
}

void WhatsNewModel::setJustUpdated(bool value)
{
    if (value == justUpdated_)
        return;
    justUpdated_ = value;
    emit justUpdatedChanged();
    emit headerChanged();
}

void WhatsNewModel::setArrived(std::optional<ChangelogEntry> entry)
{
    if (entry == arrived_)
        return;
    arrived_ = std::move(entry);
    emit arrivedChanged();
    emit headerChanged();
}

void WhatsNewModel::setCurrentVersion(const QString& version)
{
    if (version == currentVersion_)
        return;
    currentVersion_ = version;
    emit headerChanged();
}

QString WhatsNewModel::title() const
{
    return WhatsNewTexts::title(
        justUpdated_, arrived_ ? std::optional(arrived_->version) : std::nullopt, currentVersion_);
}

QString WhatsNewModel::subtitle() const
{
    return WhatsNewTexts::subtitle(justUpdated_);
}

QString WhatsNewModel::footer() const
{
    return WhatsNewTexts::footer(arrived_ ? std::optional(arrived_->version) : std::nullopt, currentVersion_);
}

void WhatsNewModel::setEntries(const std::vector<ChangelogEntry>& entries)
{
    QVariantList list;
    bool first = true;
    for (const ChangelogEntry& entry : entries) {
        // The badge marks the newest entry, whatever arrived.
        list.append(QVariantMap { { "version", entry.version }, { "date", entry.date }, { "headline", entry.headline },
            { "points", entry.points }, { "isLatest", first } });
        first = false;
    }
    entries_ = list;
    emit entriesChanged();
}

void WhatsNewModel::setTheme(const Theme& theme)
{
    look_ = UpdateLook::look(theme);
    emit lookChanged();
}

void WhatsNewModel::done()
{
    if (close)
        close();
}

} // namespace Surfaces
