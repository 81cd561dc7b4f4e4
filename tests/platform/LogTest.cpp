// Tests of platform::Log: category and text reach the sink; syslog takes text with '%' safely.
#include "Log.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <tuple>

namespace
{

TEST(LogTest, Lines_CarryCategoryLevelAndText)
{
    QList<std::tuple<platform::Log::Level, QString, QString>> lines;
    platform::Log::setSinkForTesting([&](platform::Log::Level l, const QString &c, const QString &m) {
        lines.append({l, c, m});
    });
    platform::Log().error("Path = /x");
    platform::Log("Export").info("100% done");
    platform::Log::write(platform::Log::Debug, "PstAPI", "ERROR: %i");
    platform::Log::setSinkForTesting({});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], std::make_tuple(platform::Log::Error, QString("PstAPI"), QString("Path = /x")));
    EXPECT_EQ(std::get<1>(lines[1]), "Export");
    EXPECT_EQ(std::get<2>(lines[2]), "ERROR: %i");

    // With no sink the text goes to syslog as an argument, never as the format.
    platform::Log().debug("%s%s%s%n %x");
}

} // namespace
