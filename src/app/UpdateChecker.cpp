#include "app/UpdateChecker.h"

#include "platform/log/Log.h"

UpdateChecker& UpdateChecker::shared()
{
    static UpdateChecker* checker = new UpdateChecker;
    return *checker;
}

void UpdateChecker::setStatus(Status status)
{
    if (status == status_)
        return;
    status_ = std::move(status);
    emit statusChanged();
}

void UpdateChecker::checkFromMenu()
{
    platform::log::write(QStringLiteral("Kivo: this Kivo does not update itself; updates come the way it was installed."));
}

void UpdateChecker::installUpdate()
{
    if (status_.kind != Status::Kind::available)
        return;
    platform::log::write(QStringLiteral("Kivo: this Kivo does not update itself; updates come the way it was installed."));
}
