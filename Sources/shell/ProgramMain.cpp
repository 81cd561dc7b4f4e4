// ProgramMain.cpp: the start of the program and its exit once the shut-down is complete.
#include "ProgramMain.h"

#include "ApplicationSession.h"
#include "Bundle.h"
#include "CoreConfiguration.h"
#include "MemoryTuning.h"
#include "MessageUrlSchemes.h"
#include "QuitSignals.h"
#include "WebEngineSandbox.h"
#include "WidgetHooks.h"

#include <QApplication>

#include <cstdio>

#include <unistd.h>

int runProgram(int argc, char *argv[], const std::function<void()> &started)
{
    // Before any thread is started: the lists' workers allocate side by side.
    platform::tuneAllocator();
    // A SIGTERM or SIGINT from now on ends the program through its shut-down, once it runs.
    QuitSignals::install();
    // The core reads "UseIcuLib" and "DebugIcuLib" from the settings: before any text is converted.
    installCoreConfigurationHooks();
    // Alerts as message boxes, the interface mode's palette, the key window: before the
    // preferences are first read.
    installWidgetHooks();
    // Both must happen before the QApplication exists: Qt WebEngine takes scheme registrations
    // only then, and its pages (message bodies, release notes) need shared OpenGL contexts.
    messageurlschemes::registerMessageUrlSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Before the web engine starts: as root it can only run without its sandbox.
    WebEngineSandbox::prepare(geteuid());

    QApplication app(argc, argv);
    QApplication::setApplicationName(platform::bundleName());
    QApplication::setApplicationVersion(platform::bundleVersion());
    QApplication::setOrganizationDomain(QStringLiteral("veltrane.com"));
    QApplication::setDesktopFileName(platform::bundleIdentifier());
    // Quitting always goes through the application delegate's shut-down.
    QApplication::setQuitOnLastWindowClosed(false);

    ApplicationSession::Options options;
    ApplicationSession *running = nullptr;
    // The shut-down has stopped and joined the workers, released the files and written the
    // settings: nothing is left to do but to let the system take the memory back.
    options.quitHandler = [&running] {
        if (running)
            running->releaseSingleInstance();
        std::fflush(nullptr);
        ::_exit(0);
    };
    ApplicationSession session(options);
    running = &session;
    switch (session.start(QApplication::arguments().mid(1))) {
    case ApplicationSession::Outcome::HandedOver:
        return 0;
    case ApplicationSession::Outcome::Failed:
        std::fprintf(stderr, "pststrell: PST Strell is already running but does not answer.\n");
        return 1;
    case ApplicationSession::Outcome::Running:
        break;
    }
    if (started)
        started();
    return QApplication::exec();
}
