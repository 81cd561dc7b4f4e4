// Bundle.h: the program's identity: its bundle identifier (also the name of its folders under the
// XDG config and data folders and its syslog ident), its display name, its version and build, and
// its copyright line.
#pragma once

#include <QString>

namespace platform
{

inline constexpr char kBundleIdentifier[] = "com.veltrane.pststrell";
inline constexpr char kBundleName[] = "PST Strell";
inline constexpr char kBundleCopyright[] = "Copyright \u00a9 2026 Veltrane. All rights reserved.";

inline QString bundleIdentifier()
{
    return QString::fromLatin1(kBundleIdentifier);
}
inline QString bundleName()
{
    return QString::fromLatin1(kBundleName);
}
// The version of this build ("0.1.0"), from the project's version number.
QString bundleVersion();
// The build number ("412"): the number of commits the build was made from; empty when unknown.
QString bundleBuildVersion();
inline QString bundleCopyright()
{
    return QString::fromUtf8(kBundleCopyright);
}

} // namespace platform
