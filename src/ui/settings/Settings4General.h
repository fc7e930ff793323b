#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CameraExtensionInstaller;
namespace platform
{
class Defaults;
}

namespace Surfaces
{

// The camera row's value for a standing of the camera installer.
QString cameraValueText(int standingKind, const QString& sentence);

// What the General pane shows beside the settings model: the camera program's state and
// the Updates group (the update checker is reached through the functions the app puts in).
class Settings4General : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString cameraValue READ cameraValue NOTIFY cameraChanged)
    Q_PROPERTY(bool cameraInstalled READ cameraInstalled NOTIFY cameraChanged)
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT)
    Q_PROPERTY(QString versionDetail READ versionDetail NOTIFY updaterChanged)
    Q_PROPERTY(bool installsUpdates READ installsUpdates NOTIFY updaterChanged)
    Q_PROPERTY(bool shareInstallCount READ shareInstallCount NOTIFY shareInstallCountChanged)
    Q_PROPERTY(QString shareTitle READ shareTitle CONSTANT)
    Q_PROPERTY(QString shareExplanation READ shareExplanation CONSTANT)

public:
    Settings4General(platform::Defaults& defaults, CameraExtensionInstaller* camera, QObject* parent = nullptr);

    // The update checker as the app holds it: the version row's detail (empty while
    // idle), whether there is a controller, its automatic-check setting, and "Check now".
    std::function<QString()> versionDetailText;
    std::function<bool()> hasController;
    std::function<bool()> checksAutomatically;
    std::function<void(bool)> setChecksAutomatically;
    std::function<void()> checkNow;
    // The checker's change signal, sent before the automatic-check setting is written.
    std::function<void()> announceChange;
    QString version; // the release notes' current version, shortened as the update checker does

    QString cameraValue() const;
    bool cameraInstalled() const;
    QString versionTitle() const;
    QString versionDetail() const { return versionDetailText ? versionDetailText() : QString(); }
    bool installsUpdates() const
    {
        return hasController && hasController() && checksAutomatically && checksAutomatically();
    }
    bool shareInstallCount() const;
    QString shareTitle() const;
    QString shareExplanation() const;

    Q_INVOKABLE void refreshCamera();
    Q_INVOKABLE void removeCamera();
    Q_INVOKABLE void setInstallsUpdates(bool on);
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void setShareInstallCount(bool on);
    // The checker changed: the Updates group reads it again.
    void updaterTouched() { emit updaterChanged(); }

signals:
    void cameraChanged();
    void updaterChanged();
    void shareInstallCountChanged();

private:
    platform::Defaults& defaults_;
    QPointer<CameraExtensionInstaller> camera_;
};

} // namespace Surfaces
