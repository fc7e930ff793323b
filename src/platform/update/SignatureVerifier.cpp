#include "platform/update/SignatureVerifier.h"

#include "platform/libraries/Libraries.h"
#include "platform/log/Log.h"

#include <QFile>

#include <sodium.h>

namespace platform::update
{

namespace
{

bool sodiumReady()
{
    static const bool ready = [] {
        // Without the library no signature can be checked, so every archive is refused.
        if (const auto opened = libraries::open(libraries::Library::sodium); !opened) {
            log::write(QStringLiteral("Kivo: update signatures cannot be checked: ") + opened.error());
            return false;
        }
        return sodium_init() >= 0;
    }();
    return ready;
}

} // namespace

SignatureVerifier::SignatureVerifier(QByteArray publicKey)
    : publicKey_(std::move(publicKey))
{
}

bool SignatureVerifier::hasKey() const
{
    return sodiumReady() && publicKey_.size() == crypto_sign_PUBLICKEYBYTES
        && publicKey_.count('\0') != publicKey_.size();
}

bool SignatureVerifier::verify(const QByteArray& message, const QByteArray& signature) const
{
    if (!hasKey() || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()),
               reinterpret_cast<const unsigned char*>(publicKey_.constData()))
        == 0;
}

bool SignatureVerifier::verifyFile(const QString& path, const QByteArray& signature) const
{
    if (!hasKey() || signature.size() != crypto_sign_BYTES)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size <= 0)
        return false;
    // Ed25519 signs the message whole; the file is mapped rather than read.
    uchar* bytes = file.map(0, size);
    if (!bytes)
        return false;
    const bool good = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), bytes,
                          std::size_t(size), reinterpret_cast<const unsigned char*>(publicKey_.constData()))
        == 0;
    file.unmap(bytes);
    return good;
}

} // namespace platform::update
