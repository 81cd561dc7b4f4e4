// HelperClass+Mail.cpp: the mail programs that compose new messages, replies and forwards.
#include "HelperClass.h"

#include "LocalizedStrings.h"

QString HelperClass::mailAppNameFor(int64_t value)
{
    switch (value) {
    case 2: return platform::localizedString(QStringLiteral("Evolution"));
    case 3: return platform::localizedString(QStringLiteral("Thunderbird"));
    default: return platform::localizedString(QStringLiteral("Default Mail Program"));
    }
}

QString HelperClass::mailAppIdentifierFor(int64_t value)
{
    switch (value) {
    case 2: return QStringLiteral("evolution");
    case 3: return QStringLiteral("thunderbird");
    default: return QStringLiteral("xdg-email");
    }
}
