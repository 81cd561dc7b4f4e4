// DesktopAppearanceTest.cpp: reading the desktop's colour-scheme setting from the portal's replies
// (ReadOne answers the value in a variant, Read wraps it once more).
#include "DesktopAppearance.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

namespace
{

using Scheme = platform::DesktopAppearance::ColorScheme;

// Each pass puts the previous result inside a new QDBusVariant, so 0 times returns the value as it
// is and 2 times gives a variant within a variant, as Read answers.
QVariant wrapped(const QVariant &value, int times)
{
    QVariant v = value;
    for (int i = 0; i < times; ++i)
        v = QVariant::fromValue(QDBusVariant(v));
    return v;
}

TEST(DesktopAppearanceTest, ColorSchemeFromPortalReplies)
{
    // The number counts however deep it is wrapped, here 0, 1 or 2 levels, and whether it is
    // signed or not. Text does not: QVariant could convert "1" to a number, yet the result must be
    // NoPreference, the same as for an unknown number or an invalid value.
    struct Case {
        const char *what;
        QVariant value;
        Scheme scheme;
    } cases[] = {
        {"prefer dark", QVariant(uint(1)), Scheme::PreferDark},
        {"prefer light", QVariant(uint(2)), Scheme::PreferLight},
        {"no preference", QVariant(uint(0)), Scheme::NoPreference},
        {"ReadOne's variant", wrapped(QVariant(uint(1)), 1), Scheme::PreferDark},
        {"Read's variant in a variant", wrapped(QVariant(uint(1)), 2), Scheme::PreferDark},
        {"a signed number", QVariant(int(2)), Scheme::PreferLight},
        {"out of range", QVariant(uint(3)), Scheme::NoPreference},
        {"text is no number", QVariant(QStringLiteral("1")), Scheme::NoPreference},
        {"nothing", QVariant(), Scheme::NoPreference},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::DesktopAppearance::colorSchemeFromValue(c.value), c.scheme);
    }
}

} // namespace
