// LocalNetworkHostsTest.cpp: which hosts message pages never reach, in every spelling a browser
// accepts, and the web engine flags that add its own private-network rules.
#include "LocalNetworkHosts.h"
#include "MessageUrlSchemes.h"

#include <gtest/gtest.h>

// Each row goes through the same QUrl parsing that application code would use, so what is tested
// is the pair of parser and host rule, not string matching on the text of the URL.
TEST(LocalNetworkHosts, LocalInEverySpellingAndTheInternetNot)
{
    const struct Case {
        const char *url;
        bool internet;
    } cases[] = {
        // Names of the machine itself.
        {"http://localhost/x", false},
        {"http://LOCALHOST./x", false},
        {"http://printer.localhost/", false},
        {"https://a.b.localhost:8443/", false},
        // Loopback and unspecified, in every IPv4 spelling.
        {"http://127.0.0.1/", false},
        {"http://127.255.1.2/", false},
        {"http://2130706433/", false},
        {"http://127.1/", false},
        {"http://127.0.1/", false},
        {"http://0x7f.1/", false},
        {"http://0x7f000001/", false},
        {"http://0177.0.0.1/", false},
        {"http://017700000001/", false},
        {"http://0/", false},
        {"http://0.0.0.0/", false},
        {"http://127.0.0.1./", false},
        // Private, link-local and shared.
        {"http://10.1.2.3/", false},
        {"http://172.16.0.1/", false},
        {"http://172.31.255.255/", false},
        {"http://192.168.1.1/", false},
        {"http://3232235777/", false},
        {"http://169.254.169.254/", false},
        {"http://100.64.0.1/", false},
        {"http://100.127.255.255/", false},
        // IPv6.
        {"http://[::1]/", false},
        {"http://[::]/", false},
        {"http://[0:0:0:0:0:0:0:1]/", false},
        {"http://[fc00::1]/", false},
        {"http://[fd12:3456::1]/", false},
        {"http://[fe80::1]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://[::ffff:7f00:1]/", false},
        {"http://[::ffff:192.168.0.1]/", false},
        {"http://[::127.0.0.1]/", false},
        // Numeric hosts that are no address: never guessed at.
        {"http://1.2.3.4.5/", false},
        {"http://256.0.0.1/", false},
        {"http://4294967296/", false},
        {"http://0x1g/", false},
        {"http://08.0.0.1/", false},
        // Not http: never.
        {"ftp://example.com/", false},
        {"file:///etc/passwd", false},
        // The internet, including the neighbours of the ranges above.
        {"https://example.com/a.png", true},
        {"http://93.184.216.34/", true},
        {"http://172.15.255.255/", true},
        {"http://172.32.0.0/", true},
        {"http://100.63.255.255/", true},
        {"http://100.128.0.0/", true},
        {"http://11.0.0.1/", true},
        {"http://128.0.0.1/", true},
        {"http://1.1/", true},
        {"http://[2001:db8::1]/", true},
        {"http://[::ffff:8.8.8.8]/", true},
        {"http://localhost.example.com/", true},
        {"http://mylocalhost/", true},
        {"http://1.2.3.example/", true},
    };
    for (const Case &c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        // The parsed host is printed beside the spelling, because QUrl may already have rewritten
        // it and the rule sees the rewritten form.
        EXPECT_EQ(localnetwork::isInternetUrl(url), c.internet)
            << c.url << " host " << url.host().toStdString();
    }
}

// The expected strings fix the exact text of the flags, so the order of the feature names and the
// single spaces between switches count too.
TEST(LocalNetworkHosts, PrivateNetworkRulesJoinTheEngineFlags)
{
    // Adjacent literals join into one comma-separated list without spaces, since a space would end
    // the switch's value.
    const QByteArray features =
        "BlockInsecurePrivateNetworkRequests,BlockInsecurePrivateNetworkRequestsFromPrivate,"
        "BlockInsecurePrivateNetworkRequestsFromUnknown";
    // An existing feature list is extended in place: Foo becomes Foo, then the three names, and
    // --no-sandbox stays behind it. The last row feeds the function its own result, which must
    // come back unchanged, so applying the rules twice adds nothing.
    const struct Case {
        QByteArray in, out;
    } cases[] = {
        {"", "--enable-features=" + features},
        {"--no-sandbox", "--no-sandbox --enable-features=" + features},
        {"--enable-features=Foo --no-sandbox", "--enable-features=Foo," + features + " --no-sandbox"},
        {"--enable-features=" + features, "--enable-features=" + features},
    };
    for (const Case &c : cases)
        EXPECT_EQ(messageurlschemes::withPrivateNetworkRules(c.in), c.out) << c.in.constData();
}
