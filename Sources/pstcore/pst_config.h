// pst_config.h: the core's three configuration readers.
//
// The core reads no preferences itself. The application installs a pst_config_hooks record at
// start-up (normally backed by its user defaults); without one the readers give the defaults:
// "UseIcuLib" 0, "DebugIcuLib" 0, bundle identifier "com.veltrane.pststrell".
#pragma once

#include <cstdint>

struct pst_config_hooks {
    // Returns the integer user default of that name ("UseIcuLib", "DebugIcuLib"), 0 when absent.
    // Called on any thread, at every conversion. NULL means "always 0".
    int32_t (*read_int)(const char *key);
    // The bundle identifier, NUL-terminated UTF-8; borrowed. NULL means the default.
    const char *bundle_identifier;
};

// Installs the hooks (copied), or the defaults for NULL. Call before the core's first use.
void pst_config_set_hooks(const pst_config_hooks *hooks);

// "UseIcuLib" at every call: 0 selects iconv, anything else ICU. When the value differs from the
// previous call's (0 before the first call), logs "Conversion library: switched to ICU library"
// or "... to ICONV library" to the log and standard output. Thread-safe.
int32_t pst_use_icu_library(void);
// "DebugIcuLib" at every call: 0 quiet, non-zero logs ICU failures, 2 and above logs each call.
int32_t pst_debug_icu_library(void);
// The bundle identifier; borrowed, valid for the life of the process.
const char *pst_bundle_identifier(void);
