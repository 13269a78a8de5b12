#pragma once

#include "codec/SettingsImageLayout.h"
#include "sim/logger/LoggerSetup.h"

#include <QByteArray>
#include <QString>

namespace sim {

// The logger's 4096-byte settings memory, with the mirrors and the image checksum a logger holds,
// and the fields the logger works by.
class SettingsMemory {
public:
    // The image of a set-up, complete with its mirrors and checksum.
    static QByteArray BuildImage(const LoggerSetup& setup);

    SettingsMemory(const QString& model, const QString& softwareVersion, QByteArray image);

    const QByteArray& image() const { return image_; }
    registry::Layout layout() const { return layout_; }
    const registry::ImageLayout& offsets() const { return registry::LayoutOffsets(layout_); }
    int sensorCount() const { return offsets().sensorCount; }

    // The checksum this logger computes over its image (its software version decides whether the
    // eight-sensor bypass byte counts).
    quint32 computedChecksum() const { return ComputedChecksum(image_, layout_, softwareVersion_); }
    static quint32 ComputedChecksum(const QByteArray& image, registry::Layout layout,
                                    const QString& softwareVersion);
    // True when both checksum places hold the computed checksum and the mirrors equal their blocks:
    // what the logger checks before it takes an uploaded image.
    static bool IsConsistent(const QByteArray& image, registry::Layout layout,
                             const QString& softwareVersion);

    // Takes a new image (an upload the logger accepted).
    void replace(const QByteArray& image) { image_ = image; }

    int systemNumber() const;
    QString securityCode() const;
    QString entryCode() const;
    int powerMode() const;
    int outageDelay() const;
    bool logPowerEvents() const;
    bool powerMessages() const;

    quint8 sensorType(int j) const;
    quint8 sensorFlags(int j) const;
    bool sensorActive(int j) const;
    float maxLimit(int j) const;
    float minLimit(int j) const;
    float deviation(int j) const;
    float hysteresis(int j) const;
    int outOfLimitsDelay(int j) const;
    int recordingRate(int j) const; // minutes, at least 1
    bool flag(int j, int bit) const { return (sensorFlags(j) >> bit) & 1; }

private:
    const char* at(int offset) const { return image_.constData() + offset; }

    QString softwareVersion_;
    registry::Layout layout_;
    QByteArray image_;
};

} // namespace sim
