// ApplicationSession.cpp: the start of the program after the QApplication exists.
#include "ApplicationSession.h"

#include "AppDelegate.h"
#include "ItemViewerRegistry.h"
#include "QuitSignals.h"
#include "SingleInstance.h"

ApplicationSession::ApplicationSession(QObject *parent) : ApplicationSession(Options(), parent) {}

ApplicationSession::ApplicationSession(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
}

// A start that ended in HandedOver or Failed leaves the delegate and signals null, and deleting
// null does nothing.
ApplicationSession::~ApplicationSession()
{
    delete m_delegate; // before the single-instance lock goes: no second instance while it ends
    delete m_signals;
    delete m_single;
}

void ApplicationSession::releaseSingleInstance()
{
    delete m_single;
    // Cleared so that the destructor, or a second call, does not delete the same object again.
    m_single = nullptr;
}

ApplicationSession::Outcome ApplicationSession::start(const QStringList &files)
{
    // Claimed before the delegate exists, so a start that hands its files over returns without
    // building any of the application.
    if (m_options.singleInstance) {
        m_single = new SingleInstance(m_options.runtimeFolder);
        switch (m_single->claim(files)) {
        case SingleInstance::Role::HandedOver:
            return Outcome::HandedOver;
        case SingleInstance::Role::Failed:
            return Outcome::Failed;
        case SingleInstance::Role::Primary:
            break;
        }
    }

    itemviewers::registerItemViewers();
    m_delegate = new AppDelegate;
    // An empty handler is not passed on, which leaves the delegate's default of
    // QCoreApplication::exit(0) in place.
    if (m_options.quitHandler)
        m_delegate->setQuitHandler(m_options.quitHandler);
    if (m_options.quitSignals) {
        m_signals = new QuitSignals;
        connect(m_signals, &QuitSignals::quitRequested, m_delegate, &AppDelegate::terminate);
    }
    if (m_single) {
        // The delegate is the connection's context object: deleting it, which the destructor does
        // first, also disconnects this lambda, so it cannot run with a dangling m_delegate. An
        // empty list means a later start without files.
        connect(m_single, &SingleInstance::openRequested, m_delegate, [this](const QStringList &paths) {
            if (paths.isEmpty())
                m_delegate->applicationShouldHandleReopen();
            else
                m_delegate->openFiles(paths);
        });
    }

    m_delegate->awakeFromNib();
    m_delegate->applicationWillFinishLaunching();
    m_delegate->openFiles(SingleInstance::absolutePaths(files));
    m_delegate->applicationDidFinishLaunching();
    return Outcome::Running;
}
