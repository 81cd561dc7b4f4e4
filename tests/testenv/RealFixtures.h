// RealFixtures.h: where the tests find the real PST files made by other software, and the one check
// that a case reading them makes first.
//
// The files lie in shared/fixtures/real beside the repository (the build's PSTSTRELL_REAL_FIXTURES
// names another folder). A clone without that folder still passes every other case: a case that
// reads the folder begins with REQUIRE_REAL_FIXTURES(), which skips it, naming the missing folder.
// With PSTSTRELL_REQUIRE_REAL_FIXTURES set in the environment (as .ci/run sets it) the case fails
// instead, so that a missing folder can never pass unnoticed. Test programs with such cases carry
// the CTest label "realfiles" (ctest -L realfiles runs them).
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace realfixtures
{

// The folder of real files.
std::string folder();
// "<folder>/<name>".
std::string path(const std::string &name);
// Empty when the folder is there; otherwise the message of the skip (or failure), naming it.
std::string missingMessage();
// Whether a missing folder fails the case instead of skipping it.
bool required();

} // namespace realfixtures

// Begins a case, or the closing part of a case, that reads the real files: skips (or fails) the rest.
#define REQUIRE_REAL_FIXTURES()                                                                              \
    do {                                                                                                     \
        const std::string realFixturesMissing_ = ::realfixtures::missingMessage();                           \
        if (!realFixturesMissing_.empty()) {                                                                 \
            if (::realfixtures::required())                                                                  \
                FAIL() << realFixturesMissing_;                                                              \
            GTEST_SKIP() << realFixturesMissing_;                                                            \
        }                                                                                                    \
    } while (false)
