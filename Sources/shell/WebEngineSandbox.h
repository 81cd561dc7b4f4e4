// WebEngineSandbox.h: whether Qt WebEngine may start with its sandbox.
//
// Chromium's sandbox cannot work for the root user, and Qt WebEngine then refuses to start: the
// process ends the first time a page is made (a message, a print page, the release notes). Run as
// root (a container, a rescue system), the program therefore starts the web engine without its
// sandbox, through the engine's own switch QTWEBENGINE_DISABLE_SANDBOX, and says so once in the
// log. For any other user nothing changes. main() calls prepare() before anything makes a page.
#pragma once

#include <sys/types.h>

class WebEngineSandbox
{
public:
    // For the effective user `euid`: turns the sandbox off for root (unless the switch is already
    // set) and logs it. Returns true when the engine runs without its sandbox afterwards (also
    // when the switch was set from outside). Call before the first web page exists.
    static bool prepare(uid_t euid);
};
