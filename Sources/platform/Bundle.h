// Bundle.h: the program's identity: its bundle identifier (also the name of its folders under the
// XDG config and data folders and its syslog ident), its display name and its version.
#pragma once

#include <QString>

namespace platform
{

inline constexpr char kBundleIdentifier[] = "com.veltrane.pststrell";
inline constexpr char kBundleName[] = "PST Strell";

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

} // namespace platform
