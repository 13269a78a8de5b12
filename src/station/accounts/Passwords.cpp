#include "station/accounts/Passwords.h"

#include <QByteArray>

#include <sodium.h>

namespace station::passwords {

namespace {

constexpr qsizetype MinimumLength = 8;

// Argon2id with 19 MiB and two passes: the smallest setting the usual guidance for web log-ins
// accepts. Every log-in holds that much memory while it is checked, on each of the pool's threads
// at once in a burst of log-ins; libsodium's "interactive" 64 MiB would more than double the
// station's whole footprint at every log-in. Hashes stored with other settings still verify: the
// settings travel in the stored text.
constexpr unsigned long long HashPasses = 2;
constexpr size_t HashMemory = 19 * 1024 * 1024;

} // namespace

QString Hash(const QString& password) {
    const QByteArray text = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, text.constData(), quint64(text.size()), HashPasses, HashMemory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(hash);
}

bool Verify(const QString& hash, const QString& password) {
    const QByteArray h = hash.toLatin1();
    const QByteArray text = password.toUtf8();
    return !h.isEmpty() &&
           crypto_pwhash_str_verify(h.constData(), text.constData(), quint64(text.size())) == 0;
}

void VerifyNobody(const QString& password) {
    // Made once, from random bytes nobody knows, with the same parameters as every user's hash.
    static const QString nobody = [] {
        unsigned char secret[32];
        randombytes_buf(secret, sizeof secret);
        return Hash(
            QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(secret), sizeof secret).toBase64()));
    }();
    Verify(nobody, password);
}

QString Weakness(const QString& password) {
    if (password.size() < MinimumLength)
        return QStringLiteral("password shorter than %1 characters").arg(MinimumLength);
    return {};
}

} // namespace station::passwords
