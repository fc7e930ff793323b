#include "updates/UpdateSentences.h"

#include "suite/review/SuiteReview.h"

#include <initializer_list>

namespace UpdateSentences
{

using platform::update::UpdateError;

QString site()
{
    return suite::SuiteReview::siteHost;
}

namespace
{

bool among(int code, std::initializer_list<int> codes)
{
    for (const int c : codes)
        if (c == code)
            return true;
    return false;
}

QString withSite(QString text)
{
    return text.replace(QStringLiteral("{site}"), site());
}

QString networkSentence(const UpdateError& error)
{
    const int code = error.code;
    QString text;
    if (among(code, { -1100, -1011, -1008 }))
        text = QStringLiteral("{site} answered, but the update feed was not there. Nothing changed. This one is on us: "
                              "try again later.");
    else if (among(code, { -1020, -1009, -1005 }))
        text = QStringLiteral("Kivo could not reach {site}: this computer is not online. Nothing changed. Try again "
                              "once you have a connection.");
    else if (among(code, { -1006, -1004, -1003 }))
        text = QStringLiteral("Kivo could not reach {site} (the address did not resolve). Nothing changed. A VPN, a "
                              "firewall or a DNS blocklist can cause this.");
    else if (code == -1001)
        text = QStringLiteral("{site} did not answer in time, so Kivo stopped looking. Nothing changed. Try again in a "
                              "minute.");
    else
        text = QStringLiteral("Kivo could not fetch the update feed: ") + error.description;
    return withSite(text) + QStringLiteral(" (network error %1)").arg(code);
}

QString updaterSentence(const UpdateError& error)
{
    const int code = error.code;
    QString text;
    if (among(code, { 1, 2 }))
        text = QStringLiteral("This build of Kivo carries no update signing key, so it cannot verify an update. "
                              "Download the current Kivo from {site}/kivo.");
    else if (among(code, { 3, 4 }))
        text = QStringLiteral("This build of Kivo has a bad update feed address, so it cannot look for updates. "
                              "Download the current Kivo from {site}/kivo.");
    else if (among(code, { 5, 6, 7 }))
        text = QStringLiteral("This build of Kivo is put together wrongly, so its updater cannot run. Download the "
                              "current Kivo from {site}/kivo.");
    else if (among(code, { 1000, 1002 }))
        text = QStringLiteral("Kivo reached {site}, but could not read the update feed there. Nothing changed. This "
                              "one is on us: try again later.");
    else if (code == 1004)
        text = QStringLiteral("Kivo could not resume the update it had already started. Nothing changed. Check for "
                              "updates again to start over.");
    else if (among(code, { 2000, 2001 }))
        text = QStringLiteral("The update download did not finish. Nothing changed and your kivos are untouched. "
                              "Check for updates again to retry.");
    else if (code == 3000)
        text = QStringLiteral("The update downloaded but could not be unpacked. Nothing changed. Check for updates "
                              "again, or download Kivo from {site}/kivo.");
    else if (among(code, { 3001, 3002, 4009 }))
        text = QStringLiteral("The downloaded update failed its signature check, so Kivo refused to install it. "
                              "Nothing changed. Download Kivo from {site}/kivo rather than trusting this copy.");
    else if (among(code, { 4000, 4001, 4012 }))
        text = QStringLiteral("Kivo could not write the update over itself. Nothing changed. Move Kivo into a folder "
                              "of your own, such as ~/.local, or check that folder's permissions.");
    else if (among(code, { 4002, 4003, 4005, 4010 }))
        text = QStringLiteral("The update was downloaded but the installer could not run. Nothing changed. Download "
                              "Kivo from {site}/kivo to update by hand.");
    else if (code == 4004)
        text = QStringLiteral("The update installed, but Kivo could not relaunch itself. Open Kivo again from your "
                              "desktop's list of apps.");
    else if (code == 4006)
        text = QStringLiteral("The feed offered an older Kivo than the one you are running, so nothing was installed.");
    else
        text = QStringLiteral("The update failed: ") + error.description + QStringLiteral(" Nothing changed.");
    return withSite(text) + QStringLiteral(" (%1 error %2)").arg(platform::update::kUpdaterShortName).arg(code);
}

} // namespace

QString humanReason(const UpdateError& error)
{
    if (error.domain == platform::update::kUpdaterDomain && error.underlying
        && error.underlying->domain == platform::update::kNetworkDomain)
        return humanReason(*error.underlying);
    if (error.domain == platform::update::kNetworkDomain)
        return networkSentence(error);
    if (error.domain == platform::update::kUpdaterDomain)
        return updaterSentence(error);
    return QStringLiteral("The update failed: ") + error.description + QStringLiteral(" Nothing changed. (")
        + error.domain + QLatin1Char(' ') + QString::number(error.code) + QLatin1Char(')');
}

} // namespace UpdateSentences
