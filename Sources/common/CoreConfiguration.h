// CoreConfiguration.h: connects the core's configuration readers to the user defaults. The core
// reads no settings itself; once installed, its readers of "UseIcuLib" and "DebugIcuLib" read the
// integer user defaults of those names (0 when absent or not a number) from the standard store at
// every call, and its bundle identifier is "com.veltrane.pststrell".
#pragma once

// Installs the hooks. Call once at start-up, before the core converts any text. Any thread.
void installCoreConfigurationHooks();
