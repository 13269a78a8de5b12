#pragma once

#include <QByteArray>
#include <QString>

#include <bitset>

namespace sim {

// The logger's side of a settings upload: the stream of scrambled Intel HEX records (no line
// ends; each record's length follows from its byte count). Characters before a record's ":" are
// skipped (the "*" the server sends first). Each complete record is unscrambled and checked: a data
// record of 16 bytes at an address inside the image, or the end record, with the right checksum,
// is acknowledged with the acceptance character; anything else gets the refusal character. A ":"
// before a record is complete starts the next record (the cut one is refused).
class HexRecordReceiver {
public:
    inline static constexpr char Refusal = '?';

    explicit HexRecordReceiver(int imageSize = 4096);

    // Starts a new upload.
    void begin();
    // Consumes whole records from the front of pending and returns the acknowledgements. Stops
    // after the end record, leaving whatever follows it in pending.
    QByteArray consume(QByteArray& pending, char acceptance);

    bool finished() const { return finished_; }
    // Every data record of the image arrived and was accepted.
    bool complete() const { return received_.count() == size_t(image_.size() / 16); }
    const QByteArray& image() const { return image_; }
    int acceptedRecords() const { return accepted_; }
    int refusedRecords() const { return refused_; }

private:
    bool take(const QString& record);

    QByteArray image_;
    std::bitset<256> received_;
    bool finished_ = false;
    int accepted_ = 0;
    int refused_ = 0;
};

} // namespace sim
