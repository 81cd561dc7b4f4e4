// pst_config.cpp: the core's configuration readers, backed by hooks the application installs.
//
// The core reads no files or preferences. The application hands it a function that reads an
// integer user default and its bundle identifier once at start-up; tests install their own.

#include "pst_config.h"

#include "pst_log.h"

#include <atomic>

namespace
{

const char kDefaultBundleIdentifier[] = "com.veltrane.pststrell";

// Written by pst_config_set_hooks (start-up or tests), read on any thread.
std::atomic<int32_t (*)(const char *)> g_read_int{nullptr};
std::atomic<const char *> g_bundle_identifier{nullptr};

// The "UseIcuLib" value seen by the previous pst_use_icu_library call; 0 before the first.
// Shared by every thread; read and replaced in one atomic exchange.
std::atomic<int32_t> g_previous_use_icu{0};

int32_t read_int(const char *key)
{
    int32_t (*fn)(const char *) = g_read_int.load();
    return fn != nullptr ? fn(key) : 0;
}

} // namespace

void pst_config_set_hooks(const pst_config_hooks *hooks)
{
    g_read_int.store(hooks != nullptr ? hooks->read_int : nullptr);
    g_bundle_identifier.store(hooks != nullptr ? hooks->bundle_identifier : nullptr);
}

int32_t pst_use_icu_library(void)
{
    int32_t value = read_int("UseIcuLib");
    int32_t previous = g_previous_use_icu.exchange(value);
    if (previous != value) {
        const char *text = value != 0 ? "Conversion library: switched to ICU library"
                                      : "Conversion library: switched to ICONV library";
        pst_log("%s\n", text);
        pst_print("%s", text);
    }
    return value;
}

int32_t pst_debug_icu_library(void)
{
    return read_int("DebugIcuLib");
}

const char *pst_bundle_identifier(void)
{
    const char *id = g_bundle_identifier.load();
    return id != nullptr ? id : kDefaultBundleIdentifier;
}
