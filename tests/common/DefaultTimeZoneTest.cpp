// DefaultTimeZoneTest.cpp: the process-wide default zone and the shared zone objects.
#include "DefaultTimeZone.h"

#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

// Asks ICU directly instead of DefaultTimeZone, so a test can tell whether set() also reached
// ICU's own default. createDefault() returns a clone that the caller owns, hence the unique_ptr.
QString icuDefaultId()
{
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    tz->getID(id);
    // ICU and Qt both store UTF-16, so no conversion is needed. The length is passed because the
    // buffer need not end in a null character, and QString copies the text before id is destroyed.
    return QString(reinterpret_cast<const QChar *>(id.getBuffer()), id.length());
}

TEST(DefaultTimeZone, Named_KnownAndUnknownNames)
{
    struct Case {
        const char *name;
        const char *id; // nullptr: no such zone
    } cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {"America/New_York", "America/New_York"},
        {"UTC", "UTC"},
        {"Mars/Olympus", nullptr},
        {"", nullptr},
        {"Europe/Berlin/../Paris", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TimeZonePtr z = DefaultTimeZone::named(QString::fromUtf8(c.name));
        // ICU itself answers an unknown name with a placeholder zone, not with null, so this
        // expects named() to tell the two apart.
        if (!c.id) {
            EXPECT_EQ(z, nullptr);
            continue;
        }
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(DefaultTimeZone::idOf(z), QString::fromUtf8(c.id));
    }
}

TEST(DefaultTimeZone, UtcIsOneObjectWithIdUtc)
{
    const TimeZonePtr a = DefaultTimeZone::utc();
    ASSERT_NE(a, nullptr);
    // Compares the pointers, which is stricter than sameZone(), where equal identifiers are
    // enough.
    EXPECT_EQ(a, DefaultTimeZone::utc());
    EXPECT_EQ(DefaultTimeZone::idOf(a), QStringLiteral("UTC"));
    EXPECT_EQ(a->getRawOffset(), 0);
}

TEST(DefaultTimeZone, Set_ChangesDefaultAndIcuDefault_NullGivesSystemZone)
{
    const TimeZonePtr berlin = DefaultTimeZone::named(QStringLiteral("Europe/Berlin"));
    DefaultTimeZone::set(berlin);
    EXPECT_TRUE(DefaultTimeZone::sameZone(DefaultTimeZone::get(), berlin));
    EXPECT_EQ(icuDefaultId(), QStringLiteral("Europe/Berlin"));

    DefaultTimeZone::set(nullptr);
    // The expected zone comes from systemZone() so that the test does not depend on the machine's
    // setting.
    EXPECT_TRUE(DefaultTimeZone::sameZone(DefaultTimeZone::get(), DefaultTimeZone::systemZone()));
    EXPECT_EQ(icuDefaultId(), DefaultTimeZone::idOf(DefaultTimeZone::systemZone()));
    // The environment is never touched.
    EXPECT_EQ(getenv("TZ") ? QString::fromLocal8Bit(getenv("TZ")) : QString(), QString());
}

TEST(DefaultTimeZone, SameZone_ComparesIdentifiers)
{
    EXPECT_TRUE(DefaultTimeZone::sameZone(nullptr, nullptr));
    EXPECT_FALSE(DefaultTimeZone::sameZone(DefaultTimeZone::utc(), nullptr));
    EXPECT_TRUE(DefaultTimeZone::sameZone(DefaultTimeZone::named(QStringLiteral("Asia/Tokyo")),
                                          DefaultTimeZone::named(QStringLiteral("Asia/Tokyo"))));
    EXPECT_FALSE(DefaultTimeZone::sameZone(DefaultTimeZone::named(QStringLiteral("Asia/Tokyo")),
                                           DefaultTimeZone::named(QStringLiteral("Asia/Seoul"))));
}

// A zone handed out stays usable while another thread replaces the default many times.
TEST(DefaultTimeZone, ConcurrentSetAndGet_ZonesStayValid)
{
    const TimeZonePtr zones[] = {DefaultTimeZone::named(QStringLiteral("Europe/Berlin")),
                                 DefaultTimeZone::named(QStringLiteral("America/Los_Angeles")),
                                 DefaultTimeZone::utc()};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            DefaultTimeZone::set(zones[i % 3]);
        stop = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const TimeZonePtr z = DefaultTimeZone::get();
                const int32_t raw = z->getRawOffset();
                // Raw offsets leave out summer time, so Berlin gives 3600000 ms and Los Angeles
                // -28800000 ms all year round.
                if (raw != 3600000 && raw != -8 * 3600000 && raw != 0)
                    ++bad;
            }
        });
    }
    // The threads use stop, bad and zones by reference, so all of them must be joined before this
    // function returns. The writer raises stop after its last set(), which ends the readers'
    // loops.
    writer.join();
    for (std::thread &r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
    // The default is process-wide. The last round, i = 1999, leaves zones[1], Los Angeles, in
    // place for later tests unless it is reset here.
    DefaultTimeZone::set(nullptr);
}

} // namespace
