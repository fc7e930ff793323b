// Every failure of the updater or the network under it as one sentence ending with its
// domain word and code.

#include "updates/UpdateSentences.h"

#include <gtest/gtest.h>

#include <memory>

using platform::update::kNetworkDomain;
using platform::update::kUpdaterDomain;
using platform::update::UpdateError;
using UpdateSentences::humanReason;

namespace
{

UpdateError network(int code, const QString& description = QStringLiteral("The network said no."))
{
    return { kNetworkDomain, code, description, {}, 0, nullptr };
}

UpdateError updater(int code, const QString& description = QStringLiteral("It broke."))
{
    return { kUpdaterDomain, code, description, {}, 0, nullptr };
}

} // namespace

TEST(UpdateSentences, NetworkCodes)
{
    const QString missing = "norrix.app answered, but the update feed was not there. Nothing changed. This one is on "
                            "us: try again later.";
    const QString offline = "Kivo could not reach norrix.app: this computer is not online. Nothing changed. Try again "
                            "once you have a connection.";
    const QString unresolved = "Kivo could not reach norrix.app (the address did not resolve). Nothing changed. A "
                               "VPN, a firewall or a DNS blocklist can cause this.";
    const QString slow = "norrix.app did not answer in time, so Kivo stopped looking. Nothing changed. Try again in a "
                         "minute.";
    const std::pair<int, QString> cases[]
        = { { -1100, missing }, { -1011, missing }, { -1008, missing }, { -1020, offline }, { -1009, offline },
              { -1005, offline }, { -1006, unresolved }, { -1004, unresolved }, { -1003, unresolved }, { -1001, slow },
              { -1200, "Kivo could not fetch the update feed: The network said no." } };
    for (const auto& [code, sentence] : cases)
        EXPECT_EQ(humanReason(network(code)), sentence + QStringLiteral(" (network error %1)").arg(code)) << code;
}

TEST(UpdateSentences, UpdaterCodes)
{
    const QString noKey = "This build of Kivo carries no update signing key, so it cannot verify an update. Download "
                          "the current Kivo from norrix.app/kivo.";
    const QString badFeed = "This build of Kivo has a bad update feed address, so it cannot look for updates. Download "
                            "the current Kivo from norrix.app/kivo.";
    const QString wrong = "This build of Kivo is put together wrongly, so its updater cannot run. Download the current "
                          "Kivo from norrix.app/kivo.";
    const QString unread = "Kivo reached norrix.app, but could not read the update feed there. Nothing changed. This "
                           "one is on us: try again later.";
    const QString download = "The update download did not finish. Nothing changed and your kivos are untouched. Check "
                             "for updates again to retry.";
    const QString unpack = "The update downloaded but could not be unpacked. Nothing changed. Check for updates again, "
                           "or download Kivo from norrix.app/kivo.";
    const QString signature = "The downloaded update failed its signature check, so Kivo refused to install it. "
                              "Nothing changed. Download Kivo from norrix.app/kivo rather than trusting this copy.";
    const QString write = "Kivo could not write the update over itself. Nothing changed. Move Kivo into a folder of "
                          "your own, such as ~/.local, or check that folder's permissions.";
    const QString installer = "The update was downloaded but the installer could not run. Nothing changed. Download "
                              "Kivo from norrix.app/kivo to update by hand.";
    const QString other = "The update failed: It broke. Nothing changed.";
    const std::pair<int, QString> cases[] = { { 1, noKey }, { 2, noKey }, { 3, badFeed }, { 4, badFeed }, { 5, wrong },
        { 6, wrong }, { 7, wrong }, { 1000, unread }, { 1002, unread },
        { 1004,
            "Kivo could not resume the update it had already started. Nothing changed. Check for updates again to "
            "start over." },
        { 2000, download }, { 2001, download }, { 3000, unpack }, { 3001, signature }, { 3002, signature },
        { 4009, signature }, { 4000, write }, { 4001, write }, { 4012, write }, { 4002, installer },
        { 4003, installer }, { 4005, installer }, { 4010, installer },
        { 4004,
            "The update installed, but Kivo could not relaunch itself. Open Kivo again from your desktop's list of "
            "apps." },
        { 4006, "The feed offered an older Kivo than the one you are running, so nothing was installed." },
        { 0, other }, { 1001, other }, { 1003, other }, { 1005, other }, { 1006, other }, { 1007, other },
        { 4007, other }, { 4008, other },
        { 4011, other }, { -5, other } };
    for (const auto& [code, sentence] : cases)
        EXPECT_EQ(humanReason(updater(code)), sentence + QStringLiteral(" (updater error %1)").arg(code)) << code;
}

TEST(UpdateSentences, ANetworkErrorUnderTheUpdaterSpeaksForIt)
{
    UpdateError wrapped = updater(2001);
    wrapped.underlying = std::make_shared<UpdateError>(network(-1009));
    EXPECT_EQ(humanReason(wrapped),
        "Kivo could not reach norrix.app: this computer is not online. Nothing changed. Try again once you have a "
        "connection. (network error -1009)");
    // Another domain underneath is ignored: the updater's own code answers.
    UpdateError other = updater(2001);
    other.underlying = std::make_shared<UpdateError>(UpdateError { "Elsewhere", 7, "x", {}, 0, nullptr });
    EXPECT_EQ(humanReason(other),
        "The update download did not finish. Nothing changed and your kivos are untouched. Check for updates again to "
        "retry. (updater error 2001)");
}

TEST(UpdateSentences, AnyOtherDomainNamesItself)
{
    EXPECT_EQ(humanReason({ "com.norrix.kivo.updates", 1, "Kivo is recording.", {}, 0, nullptr }),
        "The update failed: Kivo is recording. Nothing changed. (com.norrix.kivo.updates 1)");
}
