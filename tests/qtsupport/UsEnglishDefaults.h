// UsEnglishDefaults.h: for tests of code that reads the preferences and formats dates. Including
// it registers, for the whole test program, standard defaults in a temporary file of its own
// (PSTSTRELL_DEFAULTS) and US English as ICU's default locale, so formatted dates read the same
// on every machine.
#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport
{

class UsEnglishDefaults : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setenv("PSTSTRELL_DEFAULTS", QFile::encodeName(m_dir.filePath("defaults.plist")).constData(), 1);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale::getUS(), status);
    }

private:
    QTemporaryDir m_dir;
};

[[maybe_unused]] inline ::testing::Environment *const gUsEnglishDefaults =
    ::testing::AddGlobalTestEnvironment(new UsEnglishDefaults);

} // namespace testsupport
