#pragma once

#include <QByteArray>
#include <QString>

namespace platform::update
{

// Checks an Ed25519 signature over a whole file against one public key, given when the
// verifier is made: the app passes the key compiled into it, tests their own. Nothing
// else (no setting, file or environment) can change the key.
class SignatureVerifier
{
public:
    // `publicKey`: the 32 raw bytes of an Ed25519 public key.
    explicit SignatureVerifier(QByteArray publicKey);

    // False when the key is not a usable Ed25519 public key.
    bool hasKey() const;

    // True only when `signature` (64 raw bytes) signs the whole file at `path`.
    bool verifyFile(const QString& path, const QByteArray& signature) const;
    bool verify(const QByteArray& message, const QByteArray& signature) const;

private:
    QByteArray publicKey_;
};

} // namespace platform::update
