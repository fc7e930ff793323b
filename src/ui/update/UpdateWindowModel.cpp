#include "ui/update/UpdateWindowModel.h"

#include "ui/update/UpdateLook.h"
#include "updates/Changelog.h"

namespace Surfaces
{

UpdateWindowTexts UpdateWindowTexts::of(
    UpdateWindowPhase phase, const QString& version, const QString& current, const QString& sentence)
{
    switch (phase) {
    case UpdateWindowPhase::offer:
        return { QStringLiteral("A new version of Kivo is available"),
            QStringLiteral("Kivo %1 is available. You have %2. Install it now?").arg(version, current),
            QStringLiteral("Skip This Version"), QStringLiteral("Remind Me Later"), QStringLiteral("Install Update") };
    case UpdateWindowPhase::downloading:
        return { QStringLiteral("Downloading Kivo %1…").arg(version),
            QStringLiteral("Your recordings are untouched while Kivo updates."), {}, {}, QStringLiteral("Cancel") };
    case UpdateWindowPhase::unpacking:
        return { QStringLiteral("Checking Kivo %1…").arg(version),
            QStringLiteral("Kivo checks the update's signature before it unpacks it."), {}, {}, {} };
    case UpdateWindowPhase::ready:
        return { QStringLiteral("Kivo %1 is ready to install").arg(version),
            QStringLiteral("Kivo will install the update and open again."), {}, QStringLiteral("Install Later"),
            QStringLiteral("Install and Relaunch") };
    case UpdateWindowPhase::installing:
        return { QStringLiteral("Installing Kivo %1…").arg(version), QStringLiteral("Kivo will relaunch itself."), {},
            {}, {} };
    case UpdateWindowPhase::upToDate:
        return { QStringLiteral("You're up to date"), QStringLiteral("Kivo %1 is the newest version.").arg(current), {},
            {}, QStringLiteral("OK") };
    case UpdateWindowPhase::failed:
        return { QStringLiteral("Kivo could not update"), sentence, {}, {}, QStringLiteral("OK") };
    }
    return {};
}

QString progressText(qint64 received, qint64 expected)
{
    const auto mb = [](qint64 bytes) { return QString::number(double(std::max<qint64>(0, bytes)) / 1e6, 'f', 1); };
    if (expected <= 0)
        return mb(received) + QStringLiteral(" MB");
    return mb(received) + QStringLiteral(" MB of ") + mb(expected) + QStringLiteral(" MB");
}

UpdateWindowModel::UpdateWindowModel(QObject* parent)
    : QObject(parent)
    , current_(Changelog::currentVersion())
    , look_(UpdateLook::look(Theme::preset(ThemeID::stageBlack)))
{
    texts_ = UpdateWindowTexts::of(phase_, version_, current_);
}

QString UpdateWindowModel::phaseName() const
{
    switch (phase_) {
    case UpdateWindowPhase::offer:
        return QStringLiteral("offer");
    case UpdateWindowPhase::downloading:
        return QStringLiteral("downloading");
    case UpdateWindowPhase::unpacking:
        return QStringLiteral("unpacking");
    case UpdateWindowPhase::ready:
        return QStringLiteral("ready");
    case UpdateWindowPhase::installing:
        return QStringLiteral("installing");
    case UpdateWindowPhase::upToDate:
        return QStringLiteral("upToDate");
    case UpdateWindowPhase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

void UpdateWindowModel::show(
    UpdateWindowPhase phase, const QString& version, const QString& notes, const QString& sentence)
{
    phase_ = phase;
    version_ = version;
    notes_ = phase == UpdateWindowPhase::offer ? notes : QString();
    texts_ = UpdateWindowTexts::of(phase, version, current_, sentence);
    progress_ = -1;
    progressLine_.clear();
    emit changed();
}

void UpdateWindowModel::setProgress(qint64 received, qint64 expected)
{
    progress_ = expected > 0 ? std::clamp(double(received) / double(expected), 0.0, 1.0) : -1;
    progressLine_ = progressText(received, expected);
    emit changed();
}

void UpdateWindowModel::setTheme(const Theme& theme)
{
    look_ = UpdateLook::look(theme);
    emit lookChanged();
}

void UpdateWindowModel::pressLeft()
{
    if (pressed && !texts_.leftButton.isEmpty())
        pressed(0);
}

void UpdateWindowModel::pressMiddle()
{
    if (pressed && !texts_.middleButton.isEmpty())
        pressed(1);
}

void UpdateWindowModel::pressDefault()
{
    if (pressed && !texts_.defaultButton.isEmpty())
        pressed(2);
}

} // namespace Surfaces
