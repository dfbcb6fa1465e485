/*
 * Carries SIGTERM out of the signal handler and into the Qt event loop. The handler writes a byte
 * to one end of a socket pair; a notifier on the other end calls drain, which empties it and emits
 * requested.
 */
#include "app/TerminationSignal.h"

#include "platform/SysError.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quarnvel {

namespace {

// Written only by the handler; async-signal-safe access needs a plain atomic int.
volatile std::sig_atomic_t signalWriteEnd = -1;

void onTerminate(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a pending request; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignal::TerminationSignal(QObject *parent)
    : QObject(parent)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    m_readEnd = UniqueFd(ends[0]);
    m_writeEnd = UniqueFd(ends[1]);
    // Set before the handler is installed, so a signal arriving at once finds a valid descriptor.
    signalWriteEnd = m_writeEnd.get();

    struct sigaction action { };
    action.sa_handler = onTerminate;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) {
        signalWriteEnd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_readEnd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::drain);
}

TerminationSignal::~TerminationSignal()
{
    if (!m_notifier)
        return;
    // The default action returns before the members close the sockets.
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    signalWriteEnd = -1;
}

void TerminationSignal::drain()
{
    char buffer[64];
    // The socket is non-blocking, so an empty one ends the loop. Three signals waiting together
    // give one request.
    while (retryOnInterrupt([&] { return ::read(m_readEnd.get(), buffer, sizeof buffer); }) > 0) { }
    emit requested();
}

} // namespace quarnvel
