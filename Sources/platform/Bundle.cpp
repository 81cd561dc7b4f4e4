// Bundle.cpp: the build's version number, passed in by the build system.
#include "Bundle.h"

#ifndef PSTSTRELL_VERSION
#define PSTSTRELL_VERSION "0.0.0"
#endif

namespace platform
{

QString bundleVersion()
{
    return QString::fromLatin1(PSTSTRELL_VERSION);
}

} // namespace platform
