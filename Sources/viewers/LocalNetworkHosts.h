// LocalNetworkHosts.h: which hosts a message page may never reach, even once the user allows
// remote content. Allowing remote content opens the internet only: a message must not make the
// reader's program send requests to the reader's own machine, router, printer or intranet.
//
// A host is local when it is "localhost" or a name under ".localhost" (any case, with or without a
// final dot), or a literal address in any spelling a browser accepts (dotted decimal, one to four
// parts as in "127.1", a whole decimal number as in "2130706433", hexadecimal "0x7f.1" and octal
// "0177.0.0.1" parts, IPv6 in brackets, IPv4-mapped and IPv4-compatible IPv6) that lies in:
//
//   IPv4  0.0.0.0/8 (this network, unspecified)   127.0.0.0/8 (loopback)
//         10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 (private)   169.254.0.0/16 (link-local)
//         100.64.0.0/10 (shared address space)
//   IPv6  :: (unspecified)   ::1 (loopback)   fc00::/7 (unique local)   fe80::/10 (link-local)
//         ::ffff:a.b.c.d and ::a.b.c.d by their IPv4 address
//
// A numeric-looking host that is no valid address ("1.2.3.4.5", "0x1g") counts as local too: a
// browser would refuse it, and nothing of ours should guess. Other names are not local here: what
// they resolve to is out of reach of a request filter (the web engine's private-network rules
// cover that part, MessageUrlSchemes.h).
#pragma once

#include <QString>
#include <QUrl>

namespace localnetwork
{

// True when `host` (a URL's host, brackets allowed around IPv6) names the local machine or network
// as described above; also for an empty host.
bool isLocalHost(const QString &host);
// True for an http or https URL whose host is not local: the only URLs remote content may load.
bool isInternetUrl(const QUrl &url);

} // namespace localnetwork
