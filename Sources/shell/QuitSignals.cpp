// QuitSignals.cpp: the self-pipe between the signal handler and the GUI thread.
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace
{

int gPipe[2] = {-1, -1}; // [0] read by the notifier, [1] written by the handler
struct sigaction gOldTerm = {};
struct sigaction gOldInt = {};
std::mutex gMutex; // guards installing and removing

// Async-signal-safe: one write of the signal number; a full pipe only loses a repeat.
void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool QuitSignals::install()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gPipe[0] >= 0)
        return true;
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &gOldTerm);
    sigaction(SIGINT, &action, &gOldInt);
    return true;
}

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (!install())
        return;
    m_notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    std::lock_guard<std::mutex> lock(gMutex);
    sigaction(SIGTERM, &gOldTerm, nullptr);
    sigaction(SIGINT, &gOldInt, nullptr);
    delete m_notifier;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void QuitSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    int last = 0;
    while ((n = ::read(gPipe[0], bytes, sizeof bytes)) > 0)
        last = bytes[n - 1];
    if (last)
        emit quitRequested(last);
}
