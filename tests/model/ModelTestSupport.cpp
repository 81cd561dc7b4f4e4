// ModelTestSupport.cpp: the fixture folder of ModelTestSupport.h: the test program's home.
#include "ModelTestSupport.h"

#include "TestHome.h"

#include <atomic>

namespace modeltest
{

QString tempDir()
{
    return testhome::folder();
}

QString freshPath(const QString &tag)
{
    static std::atomic<int> counter{0};
    return tempDir() + QStringLiteral("/%1-%2.pst").arg(tag).arg(++counter);
}

} // namespace modeltest
