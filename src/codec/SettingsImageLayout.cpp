/*
 * Answers the model- and version-dependent questions about an image: which layout a model text
 * selects, what the twenty-sensor bypass byte means, and whether the eight-sensor checksum
 * includes byte 586. It also computes the checksum as a byte sum over the layout's primary and
 * names blocks.
 */
#include "codec/SettingsImageLayout.h"

namespace registry {

Layout LayoutOfModel(const QString& model) {
    return model.contains(QLatin1String("VALCORIN-1"), Qt::CaseInsensitive) ? Layout::TwentySensor
                                                                            : Layout::EightSensor;
}

bool HasBypassDuration(const QString& model) {
    for (const char* m : {"VALCORIN-1F", "VALCORIN-1E", "VALCORIN-1G"})
        if (model.contains(QLatin1String(m), Qt::CaseInsensitive))
            return true;
    return false;
}

bool BypassByteCounted(const QString& softwareVersion) {
    const qsizetype point = softwareVersion.indexOf(QLatin1Char('.'));
    if (point < 0)
        return false;
    bool ok = false;
    // The digits on both sides of the first point are joined: "1.28" gives 128 and counts, while
    // "1.5" gives 15 and does not.
    const int value = (softwareVersion.left(point) + softwareVersion.mid(point + 1, 2)).toInt(&ok);
    return ok && value > 127;
}

quint32 ImageChecksum(const QByteArray& image, Layout layout, bool countBypass) {
    const ImageLayout& l = LayoutOffsets(layout);
    quint32 sum = 0;
    auto add = [&](int from, int to) {
        // The sum stops at the image's end, so a short image sums only the bytes it has.
        for (int i = from; i < to && i < image.size(); ++i)
            sum += quint8(image[i]);
    };
    add(l.primaryStart, l.primaryEnd);
    add(l.namesStart, l.namesEnd);
    if (layout == Layout::EightSensor && countBypass)
        add(l.bypassByte, l.bypassByte + 1);
    return sum;
}

} // namespace registry
