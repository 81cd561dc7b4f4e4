// RealFixtures.cpp: the folder of real files (RealFixtures.h).
#include "RealFixtures.h"

#include <cstdlib>
#include <filesystem>

namespace realfixtures
{

std::string folder()
{
    // A macro from the build, so the folder is fixed at compile time.
    return PSTSTRELL_REAL_FIXTURES;
}

std::string path(const std::string &name)
{
    return folder() + '/' + name;
}

std::string missingMessage()
{
    std::error_code error;
    // With the error code this call does not throw: a path that cannot be examined, or is a plain
    // file, counts as missing.
    if (std::filesystem::is_directory(folder(), error))
        return std::string();
    return "the real PST files are missing: no folder " + folder() +
           " (shared/fixtures/real beside the repository); this case reads them";
}

bool required()
{
    const char *value = std::getenv("PSTSTRELL_REQUIRE_REAL_FIXTURES");
    // Unset, empty and exactly "0" mean no; "false" or "00" still means yes.
    return value && *value && std::string(value) != "0";
}

} // namespace realfixtures
