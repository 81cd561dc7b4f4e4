// QtTestApp.cpp: linked into every test of the Qt folders. Creates the QApplication the code under
// test needs (main-thread hand-off, message boxes, images) before the first test runs, on the main
// thread, and destroys it after the last one.
#include <QApplication>

#include <gtest/gtest.h>

namespace
{

class QtApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "pststrell_test";
        static char *argv[] = {name, nullptr};
        // Without a display the tests run offscreen also when started by hand.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance())
            m_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication *m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment *const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
