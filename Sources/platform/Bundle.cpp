// Bundle.cpp: the build's version and build numbers, passed in by the build system.
#include "Bundle.h"

#ifndef PSTSTRELL_VERSION
#define PSTSTRELL_VERSION "0.0.0"
#endif
#ifndef PSTSTRELL_BUILD
#define PSTSTRELL_BUILD ""
#endif

namespace platform
{

QString bundleVersion()
{
    return QString::fromLatin1(PSTSTRELL_VERSION);
}

QString bundleBuildVersion()
{
    return QString::fromLatin1(PSTSTRELL_BUILD);
}

} // namespace platform
