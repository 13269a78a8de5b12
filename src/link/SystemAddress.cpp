/*
 * Turns a registered system's SyI_Commport and SyI_Aux1 into a SystemAddress. Every number is read
 * by StrictNumber, so a sign, a blank or more than nine digits gives -1 and fails the range
 * checks.
 */
#include "link/SystemAddress.h"

#include "codec/ValueDecoders.h"

namespace devlink {

int StrictNumber(const QString& text) {
    // Nine digits at most keep toInt below the int limit.
    if (text.isEmpty() || text.size() > 9)
        return -1;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
    }
    return text.toInt();
}

SystemAddress ParseSystemAddress(int commport, const QString& aux1) {
    SystemAddress a;
    a.serial = commport != 0;
    if (a.serial) {
        const qsizetype dash = aux1.indexOf(u'-');
        // With aux1 "3-9600" the result is COM3, comPort 3 and bitRate 9600. "3" alone leaves the
        // speed empty, bitRate -1 and the address invalid.
        const QString port = dash < 0 ? aux1 : aux1.left(dash);
        a.speedText = dash < 0 ? QString() : aux1.mid(dash + 1);
        a.portText = QStringLiteral("COM") + port;
        a.comPort = StrictNumber(port);
        a.bitRate = StrictNumber(a.speedText);
        a.valid = a.comPort >= 1 && a.comPort <= 16 && a.bitRate > 0;
        return a;
    }
    a.host = AddressPart(aux1, 0);
    const QString port = AddressPart(aux1, 1);
    a.speedText = AddressPart(aux1, 2);
    a.portText = a.host + u':' + port;
    a.tcpPort = StrictNumber(port);
    a.valid = !a.host.isEmpty() && a.tcpPort >= 1 && a.tcpPort <= 65535;
    return a;
}

} // namespace devlink
