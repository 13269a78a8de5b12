/*
 * Builds LoggerAddress values from text: a serial port and speed, a network host, port and speed,
 * or a system's stored columns. Each builder fills the fields, turns the numeric texts into
 * numbers with StrictNumber and sets valid from their ranges, so a malformed number becomes -1 and
 * makes the address invalid.
 */
#include "devlink/LoggerAddress.h"

#include "codec/ValueDecoders.h"

namespace devlink {

int StrictNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 9)
        return -1;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
    }
    return text.toInt();
}

LoggerAddress SerialAddress(const QString& port, const QString& speed) {
    LoggerAddress a;
    a.serial = true;
    a.text = port;
    a.speedText = speed;
    a.portText = QStringLiteral("COM") + port;
    a.comPort = StrictNumber(port);
    a.bitRate = StrictNumber(speed);
    // Example: port "3" with speed "9600" gives COM3 at 9600 and is valid; port "17", or an empty
    // speed (bit rate -1), is not.
    a.valid = a.comPort >= 1 && a.comPort <= 16 && a.bitRate > 0;
    return a;
}

LoggerAddress NetworkAddress(const QString& host, const QString& port, const QString& speed) {
    LoggerAddress a;
    a.host = host;
    a.text = host + u':' + port;
    a.speedText = speed;
    a.portText = a.text;
    a.tcpPort = StrictNumber(port);
    a.valid = !a.host.isEmpty() && a.tcpPort >= 1 && a.tcpPort <= 65535;
    return a;
}

LoggerAddress ParseSystemAddress(int commport, const QString& aux1) {
    if (commport != 0) {
        const qsizetype dash = aux1.indexOf(u'-');
        // Example: "3-9600" gives port "3" and speed "9600"; without a dash the whole text is the
        // port, the speed is empty and the address is invalid.
        return SerialAddress(dash < 0 ? aux1 : aux1.left(dash), dash < 0 ? QString() : aux1.mid(dash + 1));
    }
    return NetworkAddress(AddressPart(aux1, 0), AddressPart(aux1, 1), AddressPart(aux1, 2));
}

} // namespace devlink
