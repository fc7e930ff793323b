#pragma once

#include <QString>

#include <memory>

namespace platform::update
{

// An error of the update layer or of the network under it: a domain, a code, a
// description, and what the person may do about it.
struct UpdateError {
    QString domain;
    int code = 0;
    QString description;
    QString recoverySuggestion; // empty when there is none
    // For "no update": why a newer release was not offered (3 to 5: it cannot run here).
    int noUpdateReason = 0;
    // The network error under an error of the updater, when there was one.
    std::shared_ptr<const UpdateError> underlying;
};

// The updater's own domain and short name, and the domain of network failures.
inline const QString kUpdaterDomain = QStringLiteral("KivoUpdaterErrorDomain");
inline const QString kUpdaterShortName = QStringLiteral("updater");
inline const QString kNetworkDomain = QStringLiteral("KivoNetworkErrorDomain");

// The updater's codes; the numbers are fixed, callers turn them into sentences.
namespace codes
{
constexpr int noPublicKey = 1;
constexpr int badFeedAddress = 3;
constexpr int badSetup = 6;
constexpr int feedUnreadable = 1000;
constexpr int noUpdate = 1001;
constexpr int feedFailed = 1002;
constexpr int downloadFailed = 2001;
constexpr int unpackFailed = 3000;
constexpr int signatureFailed = 3001;
constexpr int signatureMissing = 3002;
constexpr int installWriteFailed = 4000;
constexpr int installerFailed = 4002;
constexpr int relaunchFailed = 4004;
constexpr int downgrade = 4006;
constexpr int installCancelled = 4007;
constexpr int installPutOff = 4008;
} // namespace codes

// Network codes, numbered like the URL-loading codes the sentences are keyed on.
namespace networkCodes
{
constexpr int unknown = -1;
constexpr int cancelled = -999;
constexpr int badURL = -1000;
constexpr int timedOut = -1001;
constexpr int unsupportedURL = -1002;
constexpr int cannotFindHost = -1003;
constexpr int cannotConnect = -1004;
constexpr int connectionLost = -1005;
constexpr int notConnected = -1009;
constexpr int badServerResponse = -1011;
constexpr int fileMissing = -1100;
constexpr int secureConnectionFailed = -1200;
} // namespace networkCodes

inline UpdateError updaterError(int code, const QString& description)
{
    return UpdateError { kUpdaterDomain, code, description, {}, 0, nullptr };
}

} // namespace platform::update
