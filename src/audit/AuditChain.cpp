#include "audit/AuditChain.h"

#include <sodium.h>

namespace audit {

namespace {

void field(QByteArray& out, const QByteArray& bytes) {
    out += QByteArray::number(bytes.size());
    out += ':';
    out += bytes;
    out += '\n';
}

} // namespace

QByteArray CanonicalContent(const StoredEntry& e) {
    QByteArray out("valcorin-audit 1\n");
    out.reserve(256 + e.details.size());
    field(out, QByteArray::number(e.seq));
    field(out, e.time.toUtf8());
    field(out, e.host.toUtf8());
    field(out, e.program.toUtf8());
    field(out, e.person.toUtf8());
    field(out, e.action.toUtf8());
    field(out, e.serial.toUtf8());
    field(out, e.sensor ? QByteArray::number(*e.sensor) : QByteArray("-"));
    field(out, e.details.toUtf8());
    return out;
}

QByteArray EntryHash(const QByteArray& previous, const StoredEntry& entry) {
    // A previous hash that is not 64 hexadecimal digits (edited) still gives a hash: it simply
    // cannot match the one written.
    const QByteArray previousBytes = QByteArray::fromHex(previous).leftJustified(32, '\0', true);
    const QByteArray content = CanonicalContent(entry);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(previousBytes.constData()),
                              size_t(previousBytes.size()));
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(content.constData()),
                              size_t(content.size()));
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
}

void ChainWalk::fail(Fault fault, qint64 at, const StoredEntry* entry) {
    verdict_.fault = fault;
    verdict_.at = at;
    if (entry) {
        verdict_.time = entry->time;
        verdict_.action = entry->action;
    }
    done_ = true;
}

bool ChainWalk::add(const StoredEntry& e) {
    if (done_)
        return false;
    ++verdict_.entries;
    if (suspect_) {
        // The entry before did not hold. If this one follows the one before that, the entry before
        // was put in; otherwise it was changed.
        if (e.previous == suspect_->hash && suspect_->previous == beforeLast_ && suspect_->seq > 1) {
            // The chain goes on from it, and it follows the entry before the last one that held:
            // an original entry, renumbered after one was put in before it with a hash made anew.
            verdict_.fault = Fault::Inserted;
            verdict_.at = suspect_->seq - 1;
            verdict_.time = lastTime_;
            verdict_.action = lastAction_;
            done_ = true;
            return false;
        }
        const bool followsEarlier = e.previous == expectedPrevious_ && e.seq == suspect_->seq + 1;
        fail(followsEarlier ? Fault::Inserted : Fault::Changed, suspect_->seq, &*suspect_);
        return false;
    }
    if (e.seq > expectedSeq_) {
        fail(Fault::Removed, expectedSeq_, nullptr);
        return false;
    }
    if (e.seq < expectedSeq_) { // a second entry under a number already read
        fail(Fault::Inserted, e.seq, &e);
        return false;
    }
    if (e.previous != expectedPrevious_ || EntryHash(e.previous, e) != e.hash) {
        suspect_ = e;
        return true;
    }
    ++expectedSeq_;
    beforeLast_ = e.previous;
    lastTime_ = e.time;
    lastAction_ = e.action;
    expectedPrevious_ = e.hash;
    return true;
}

Verdict ChainWalk::finish() {
    if (suspect_ && !done_) {
        // The last entry did not hold: one that does not follow its predecessor was put on the end;
        // one that does follow it was changed.
        fail(suspect_->previous == expectedPrevious_ ? Fault::Changed : Fault::Inserted, suspect_->seq,
             &*suspect_);
    }
    if (verdict_.intact()) {
        verdict_.head = expectedPrevious_;
        verdict_.headSeq = expectedSeq_ - 1;
    }
    return verdict_;
}

} // namespace audit
