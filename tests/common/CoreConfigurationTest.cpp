// Tests of the core's configuration hooks backed by the user defaults.
#include "CoreConfiguration.h"

#include "UserDefaults.h"
#include "pst_config.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(CoreConfigurationTest, CoreReadsTheUserDefaultsAtEveryCall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("PSTSTRELL_DEFAULTS", dir.filePath("defaults.plist").toLocal8Bit());
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    ASSERT_EQ(defaults.filePath(), dir.filePath("defaults.plist")); // never the user's own settings
    installCoreConfigurationHooks();

    EXPECT_STREQ(pst_bundle_identifier(), "com.veltrane.pststrell");
    struct Case {
        const char *what;
        QVariant value; // invalid: the key is removed
        int32_t expected;
    } cases[] = {
        {"absent", QVariant(), 0},
        {"integer", qint64(2), 2},
        {"bool", true, 1},
        {"string is not a number", QStringLiteral("2"), 0},
        {"too large", qint64(1) << 40, INT32_MAX},
        {"too small", -(qint64(1) << 40), INT32_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults.setObject("DebugIcuLib", c.value);
        EXPECT_EQ(pst_debug_icu_library(), c.expected);
    }
    EXPECT_TRUE(defaults.synchronize()); // nothing left to write at exit, once the folder is gone
    pst_config_set_hooks(nullptr);
    EXPECT_EQ(pst_debug_icu_library(), 0);
    qunsetenv("PSTSTRELL_DEFAULTS");
}

} // namespace
