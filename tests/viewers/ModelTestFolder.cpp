// ModelTestFolder.cpp: the item model's test folder (ModelTestSupport.h) for the viewer tests:
// inside the home the application harness gives each test program. The file helpers are the
// model tests' own (ModelFileSupport.cpp).
#include "ModelTestSupport.h"

#include "ApplicationHarness.h"

#include <atomic>

namespace modeltest
{

QString tempDir()
{
    return ApplicationHarness::tempDir();
}

QString freshPath(const QString &tag)
{
    static std::atomic<int> counter{0};
    return tempDir() + QStringLiteral("/%1-%2.pst").arg(tag).arg(++counter);
}

} // namespace modeltest
