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
        QWebEngineUrlScheme::Flags flags =
            QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::SecureScheme;
        if (name == kBody)
            flags |= QWebEngineUrlScheme::LocalAccessAllowed;
        scheme.setFlags(flags);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

} // namespace messageurlschemes
