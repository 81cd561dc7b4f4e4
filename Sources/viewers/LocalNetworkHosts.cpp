// LocalNetworkHosts.cpp: the hosts message pages never reach. See LocalNetworkHosts.h.
#include "LocalNetworkHosts.h"

#include <QHostAddress>
#include <QStringList>

#include <optional>

namespace localnetwork
{

namespace
{

// One part of an IPv4 literal as browsers read it: "0x" hexadecimal (digits may be none), a
// leading "0" octal, else decimal. nullopt when it is not a number of that form or too large.
std::optional<quint64> ipv4Part(const QString &part)
{
    if (part.isEmpty())
        return std::nullopt;
    int base = 10;
    QString digits = part;
    if (part.startsWith(u"0x")) {
        base = 16;
        digits = part.mid(2);
        if (digits.isEmpty())
            return 0;
    } else if (part.size() > 1 && part.startsWith(u'0')) {
        base = 8;
        digits = part.mid(1);
    }
    if (digits.size() > 32)
        return std::nullopt;
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, base);
    // toULongLong accepts a sign and spaces; a part is digits only.
    for (QChar c : digits)
        if (!(c.isDigit() || (base == 16 && ((c >= u'a' && c <= u'f')))))
            return std::nullopt;
    if (!ok)
        return std::nullopt;
    return value;
}

bool looksNumeric(const QString &part)
{
    if (part.isEmpty())
        return false;
    if (part.startsWith(u"0x"))
        return true;
    for (QChar c : part)
        if (!c.isDigit())
            return false;
    return true;
}

// The IPv4 address of a host in any browser spelling; nullopt for a name. *invalid is set for a
// host whose last label is numeric but that is no valid address.
std::optional<quint32> ipv4Of(const QString &host, bool *invalid)
{
    QStringList parts = host.split(u'.');
    if (parts.size() > 1 && parts.last().isEmpty())
        parts.removeLast(); // one final dot
    if (parts.isEmpty() || !looksNumeric(parts.last()))
        return std::nullopt;
    if (parts.size() > 4) {
        *invalid = true;
        return std::nullopt;
    }
    quint64 address = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const std::optional<quint64> value = ipv4Part(parts.at(i));
        if (!value) {
            *invalid = true;
            return std::nullopt;
        }
        const bool last = i == parts.size() - 1;
        // The last part fills the bytes the others left; each other part is one byte.
        const quint64 limit = last ? (quint64(1) << (8 * (5 - parts.size()))) : 256;
        if (*value >= limit) {
            *invalid = true;
            return std::nullopt;
        }
        address = last ? (address << (8 * (5 - parts.size()))) | *value : (address << 8) | *value;
    }
    return quint32(address);
}

bool isLocalIpv4(quint32 a)
{
    const auto in = [a](quint32 net, int bits) {
        return bits == 0 || (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return in(0x00000000, 8)      // 0.0.0.0/8
           || in(0x7F000000, 8)   // 127.0.0.0/8
           || in(0x0A000000, 8)   // 10.0.0.0/8
           || in(0xAC100000, 12)  // 172.16.0.0/12
           || in(0xC0A80000, 16)  // 192.168.0.0/16
           || in(0xA9FE0000, 16)  // 169.254.0.0/16
           || in(0x64400000, 10); // 100.64.0.0/10
}

bool isLocalIpv6(const Q_IPV6ADDR &b)
{
    bool zeroTo10 = true; // the first ten bytes are zero
    for (int i = 0; i < 10; ++i)
        zeroTo10 = zeroTo10 && b[i] == 0;
    const quint32 tail = (quint32(b[12]) << 24) | (quint32(b[13]) << 16) | (quint32(b[14]) << 8) | b[15];
    if (zeroTo10 && b[10] == 0xFF && b[11] == 0xFF)
        return isLocalIpv4(tail); // ::ffff:a.b.c.d
    if (zeroTo10 && b[10] == 0 && b[11] == 0)
        return isLocalIpv4(tail); // ::a.b.c.d, with :: and ::1 as 0.0.0.0 and 0.0.0.1
    if ((b[0] & 0xFE) == 0xFC)
        return true; // fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)
        return true; // fe80::/10
    return false;
}

} // namespace

bool isLocalHost(const QString &hostIn)
{
    QString host = hostIn.trimmed().toLower();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return true;
    if (host.contains(u':')) {
        const qsizetype zone = host.indexOf(u'%');
        QHostAddress address;
        if (!address.setAddress(zone >= 0 ? host.left(zone) : host) ||
            address.protocol() != QAbstractSocket::IPv6Protocol)
            return true; // not a valid IPv6 literal: never guess
        return isLocalIpv6(address.toIPv6Address());
    }
    QString name = host;
    while (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty() || name == u"localhost" || name.endsWith(u".localhost"))
        return true;
    bool invalid = false;
    const std::optional<quint32> v4 = ipv4Of(host, &invalid);
    if (invalid)
        return true;
    return v4 && isLocalIpv4(*v4);
}

bool isInternetUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    return !isLocalHost(url.host(QUrl::FullyEncoded));
}

} // namespace localnetwork
