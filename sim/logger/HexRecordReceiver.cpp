/*
 * Turns a byte stream of scrambled HEX records into a fixed-size image and answers each record
 * with one character. consume finds each ':', unscrambles the byte count to learn the record
 * length, and passes whole records to take. take checks the digits, checksum, type and address,
 * copies 16 data bytes into the image and marks that 16-byte block in received_. begin must run
 * before each upload, because otherwise the image, block bits, counters and finished flag carry
 * over.
 */
#include "sim/logger/HexRecordReceiver.h"

#include "codec/HexRecords.h"

namespace sim {

namespace {

// Only digits and uppercase A–F count. Lowercase or anything else gives -1, which both callers
// treat as a bad record.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte spelt by two hexadecimal digits, or -1.
int hexByte(const QString& text, qsizetype at) {
    // With fewer than two characters left from at, this returns -1 instead of reading past the
    // end.
    if (at + 1 >= text.size())
        return -1;
    const int high = hexDigit(char(text[at].unicode()));
    const int low = hexDigit(char(text[at + 1].unicode()));
    return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

} // namespace

HexRecordReceiver::HexRecordReceiver(int imageSize)
    : image_(imageSize, '\0') {}

void HexRecordReceiver::begin() {
    image_.fill('\0');
    received_.reset();
    finished_ = false;
    accepted_ = 0;
    refused_ = 0;
}

QByteArray HexRecordReceiver::consume(QByteArray& pending, char acceptance) {
    QByteArray acks;
    while (!finished_) {
        const qsizetype start = pending.indexOf(':');
        if (start < 0) {
            pending.clear();
            break;
        }
        pending.remove(0, start);
        if (pending.size() < 3)
            break;
        const int count = hexByte(editor::ScrambleHexDigits(QString::fromLatin1(pending.mid(1, 2))), 0);
        if (count < 0) {
            // Not a record: refuse it and look for the next one.
            acks.append(Refusal);
            ++refused_;
            pending.remove(0, 1);
            continue;
        }
        // The ':', count, four address digits, type and checksum take 11 characters, and each data
        // byte adds two: a count of 16 gives 43.
        const qsizetype length = 11 + 2 * qsizetype(count);
        // A ":" inside the record starts the next one: this one was cut short (or its count spoilt).
        const qsizetype cut = pending.left(length).indexOf(':', 1);
        if (cut > 0) {
            acks.append(Refusal);
            ++refused_;
            pending.remove(0, cut);
            continue;
        }
        // A record that has not fully arrived stays in pending until the next call.
        if (pending.size() < length)
            break;
        const QString record = editor::ScrambleHexDigits(QString::fromLatin1(pending.left(length)));
        pending.remove(0, length);
        if (take(record)) {
            acks.append(acceptance);
            ++accepted_;
        } else {
            acks.append(Refusal);
            ++refused_;
        }
    }
    return acks;
}

bool HexRecordReceiver::take(const QString& record) {
    for (qsizetype i = 1; i < record.size(); ++i)
        if (hexDigit(char(record[i].unicode())) < 0)
            return false;
    const qsizetype body = record.size() - 2;
    // The last two characters must equal what editor::HexRecordChecksum yields for everything
    // before them.
    if (record.mid(body) != editor::HexRecordChecksum(record.left(body)))
        return false;
    const int count = hexByte(record, 1);
    // The address is read big-endian: digits "0120" give 1*256+32 = 288, which marks block bit 18.
    const int address = hexByte(record, 3) * 256 + hexByte(record, 5);
    const int type = hexByte(record, 7);
    if (type == 1 && count == 0) {
        finished_ = true;
        return true;
    }
    if (type != 0 || count != 16 || address % 16 != 0 || address + 16 > image_.size())
        return false;
    for (int i = 0; i < 16; ++i)
        image_[address + i] = char(hexByte(record, 9 + 2 * i));
    received_.set(size_t(address / 16));
    return true;
}

} // namespace sim
