#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace platform
{
class Defaults;
}

namespace suite
{

// One anonymous, random id for this installation, sent only with update checks and
// only while the person lets it be shared. Any thread.
class SuiteInstallID
{
public:
    using Parameter = QMap<QString, QString>; // "key" and "value"

    static inline const QString idKey = QStringLiteral("suite.installID");
    static inline const QString sharingKey = QStringLiteral("suite.shareInstallCount");
    static inline const QString feedParameterKey = QStringLiteral("iid");
    static inline const QString settingTitle = QStringLiteral("Share anonymous install count");
    static inline const QString settingExplanation
        = QStringLiteral("Update checks include a random install id so we can count how many computers use the app.");

    // `makeUUID` defaults to a fresh random UUID.
    explicit SuiteInstallID(platform::Defaults& defaults, std::function<QUuid()> makeUUID = {});

    // True while nothing is stored under sharingKey.
    bool isSharing() const;
    // Switching off forgets the stored id at once.
    void setSharing(bool on);
    void forget();
    // The id, made and stored on first use whatever the switch says.
    QString id();
    // The stored id when it is valid; makes nothing.
    std::optional<QString> storedID() const;

    // 36 characters in the 8-4-4-4-12 form, either letter case, not all zeros.
    static bool isValid(const QString& text);

    // [{"key": "iid", "value": id}] while sharing; otherwise nothing, and a stored id
    // is removed.
    QList<Parameter> feedParameters();
    // `others` without their own "iid" entries, then feedParameters().
    QList<Parameter> feedParameters(const QList<Parameter>& others);

private:
    platform::Defaults& defaults;
    std::function<QUuid()> makeUUID;
};

} // namespace suite
