// TestHome.h: the home of a test program of the Qt folders that runs the application's code. Linking
// the "testhome" library (tests/CMakeLists.txt) gives the program, before its first test, a home of
// its own inside its temporary folder: XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR (mode 0700)
// and PSTSTRELL_DEFAULTS (the settings file). Nothing touches the user's settings or data.
#pragma once

#include <QString>

namespace testhome
{

// The home folder (canonical path); fixture files written by the tests go there too.
QString folder();

} // namespace testhome
