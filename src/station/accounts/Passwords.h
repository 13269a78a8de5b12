#pragma once

#include <QString>

// Passwords as Argon2id hashes in libsodium's string form. Slow on purpose (tens of milliseconds
// and 64 MiB): call them on the pool, never on the event loop. sodium_init() must have run.
namespace station::passwords {

// Empty when the hash could not be made (out of memory).
QString Hash(const QString& password);
bool Verify(const QString& hash, const QString& password);
// Takes the time of a verification against a hash nobody has: an unknown user name answers as
// late as a wrong password.
void VerifyNobody(const QString& password);

// What the station takes as a password: at least 8 characters; the reason when not.
QString Weakness(const QString& password);

} // namespace station::passwords
