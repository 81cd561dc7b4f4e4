// CoreConfiguration.cpp: the core's configuration hooks backed by platform::UserDefaults.
#include "CoreConfiguration.h"

#include "Bundle.h"
#include "UserDefaults.h"
#include "pst_config.h"

#include <limits>

namespace
{

int32_t readDefaultsInteger(const char *key)
{
    const qint64 v = platform::UserDefaults::standard().integerForKey(QString::fromUtf8(key));
    // Values beyond 32 bits are clamped rather than wrapped: a huge value stays "on".
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

} // namespace

void installCoreConfigurationHooks()
{
    const pst_config_hooks hooks{&readDefaultsInteger, platform::kBundleIdentifier};
    pst_config_set_hooks(&hooks);
}
