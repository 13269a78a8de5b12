#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The audit trail's chain, apart from any database: the canonical content of an entry, its hash,
// and the walk that finds the first entry that was changed, removed or inserted. Each entry's hash
// is the SHA-256 over the previous entry's hash and the entry's own canonical content, so nothing
// can be altered afterwards without breaking every hash from there on.
namespace audit {

// One entry as the trail stores it. An empty serial is stored as NULL; no sensor is NULL.
struct StoredEntry {
    qint64 seq = 0; // 1, 2, 3, ... without gaps
    QString time;   // UTC, YYYY-MM-DDTHH:MM:SS.zzzZ
    QString host;
    QString program;
    QString person;
    QString action;
    QString serial;
    std::optional<int> sensor;
    QString details;     // JSON text, or empty
    QByteArray previous; // the previous entry's hash, 64 hexadecimal digits (GenesisHash for the first)
    QByteArray hash;     // this entry's hash, 64 hexadecimal digits
};

// The "previous hash" of the first entry.
inline const QByteArray GenesisHash(64, '0');

// The bytes the hash covers besides the previous hash: a version line, then every field as its
// length in UTF-8 bytes, ":" and the bytes, one per line, so that no two different entries share
// a content (a blank moved from one field to the next changes it).
QByteArray CanonicalContent(const StoredEntry& entry);

// SHA-256 over the 32 bytes of `previous` (hexadecimal) and the canonical content, in lower-case
// hexadecimal.
QByteArray EntryHash(const QByteArray& previous, const StoredEntry& entry);

// What went wrong at the first entry that does not hold.
enum class Fault {
    None,
    Changed,  // its content or its hash is not what was written
    Removed,  // it is missing: the entries before and after it are there
    Inserted, // it does not belong to the chain: the entry after it follows the one before it
};

struct Verdict {
    qint64 entries = 0; // entries read
    Fault fault = Fault::None;
    qint64 at = 0; // the entry's number (AT_Seq) where the chain broke
    QString time;  // that entry's time and action, when it is there
    QString action;
    QByteArray head; // the last entry's hash when the chain holds (GenesisHash for none)
    qint64 headSeq = 0;

    bool intact() const { return fault == Fault::None; }
};

// Walks the entries in the order of their numbers and stops at the first fault. An entry that does
// not hold is named Inserted when the entry after it follows the one before it; that needs one entry
// of look-ahead, so the verdict is final once finish() was called. An entry put in with a hash made
// anew holds itself, but the entry after it then follows the one before it: that one is named.
class ChainWalk {
public:
    // False once the verdict is known (the rest need not be read).
    bool add(const StoredEntry& entry);
    Verdict finish();

private:
    void fail(Fault fault, qint64 at, const StoredEntry* entry);

    Verdict verdict_;
    qint64 expectedSeq_ = 1;
    QByteArray expectedPrevious_ = GenesisHash;
    QByteArray beforeLast_;              // the previous hash of the last entry that held
    QString lastTime_, lastAction_;      // and its time and action
    std::optional<StoredEntry> suspect_; // an entry that did not hold, judged by the next one
    bool done_ = false;
};

} // namespace audit
