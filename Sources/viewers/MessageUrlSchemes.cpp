// MessageUrlSchemes.cpp: registering the program's own URL schemes with Qt WebEngine.
#include "MessageUrlSchemes.h"

#include <QByteArrayList>
#include <QWebEngineUrlScheme>

namespace messageurlschemes
{

QList<QByteArray> schemeNames()
{
    return {kCid, kPastedCid, kQuz, kPststrell, kBody};
}

QByteArray withPrivateNetworkRules(const QByteArray &flags)
{
    // The web engine's own private-network rules: a page that is not itself on the reader's
    // network (an internet page in a message, or a message page, whose address space is unknown)
    // may not reach a loopback or private address, also through a name that resolves to one. The
    // request filter refuses the literal addresses before any of this (LocalNetworkHosts.h).
    static const QByteArray features = "BlockInsecurePrivateNetworkRequests,"
                                       "BlockInsecurePrivateNetworkRequestsFromPrivate,"
                                       "BlockInsecurePrivateNetworkRequestsFromUnknown";
    QByteArrayList words = flags.simplified().split(' ');
    words.removeAll(QByteArray());
    const QByteArray key = "--enable-features=";
    for (QByteArray &word : words) {
        if (word.startsWith(key)) {
            if (!word.contains("BlockInsecurePrivateNetworkRequestsFromUnknown"))
                word += (word.size() > key.size() ? "," : "") + features;
            return words.join(' ');
        }
    }
    words.append(key + features);
    return words.join(' ');
}

void registerMessageUrlSchemes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Read by the web engine when it starts, after the QApplication exists.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withPrivateNetworkRules(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    for (const QByteArray &name : schemeNames()) {
        QWebEngineUrlScheme scheme(name);
        const bool hostSyntax = name == kPststrell || name == kBody;
        scheme.setSyntax(hostSyntax ? QWebEngineUrlScheme::Syntax::Host : QWebEngineUrlScheme::Syntax::Path);
        // Message pages are not secure contexts: a secure page would refuse the http content a
        // user allows as mixed content. The message's parts may come from any page of ours.
        QWebEngineUrlScheme::Flags flags = QWebEngineUrlScheme::LocalScheme;
        if (name == kBody)
            flags |= QWebEngineUrlScheme::LocalAccessAllowed;
        else
            flags |= QWebEngineUrlScheme::SecureScheme;
        scheme.setFlags(flags);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

} // namespace messageurlschemes
