// WebEngineSandbox.cpp: the web engine's sandbox switch for the root user. See WebEngineSandbox.h.
#include "WebEngineSandbox.h"

#include "Log.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace
{

constexpr char kSwitch[] = "QTWEBENGINE_DISABLE_SANDBOX";

} // namespace

bool WebEngineSandbox::prepare(uid_t euid)
{
    // The engine reads the switch as set whatever its value.
    if (qEnvironmentVariableIsSet(kSwitch))
        return true;
    if (euid != 0)
        return false;
    qputenv(kSwitch, "1");
    platform::Log().info(QStringLiteral(
        "Running as root: the web engine starts without its sandbox, which cannot work for root."));
    return true;
}
