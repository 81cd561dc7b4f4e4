// MessageUrlSchemes.cpp: registering the program's own URL schemes with Qt WebEngine.
#include "MessageUrlSchemes.h"

#include <QWebEngineUrlScheme>

namespace messageurlschemes
{

QList<QByteArray> schemeNames()
{
    return {kCid, kPastedCid, kQuz, kPststrell, kBody};
}

void registerMessageUrlSchemes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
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
