/*
 * Turns SIGTERM and SIGINT into a Qt exit. The signal handler only writes the signal number as one
 * byte into a socket pair. A QSocketNotifier on the other end of the pair then runs onReadable in
 * the event loop, which keeps the first signal and leaves the loop with exitCode(). The pair lives
 * in a namespace array because a signal handler has no object to reach it through.
 */
#include "app/termination.h"

#include "app/startsequence.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int g_pipe[2] = {-1, -1};

// Only async-signal-safe work here: the signal number travels through the socket pair.
void onSignal(int signo)
{
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}
#endif

} // namespace

TerminationHandler::TerminationHandler(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        qCWarning(lcAppStart) << "no termination handler: socketpair failed";
        return;
    }
    ::fcntl(g_pipe[0], F_SETFL, ::fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationHandler::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

TerminationHandler::~TerminationHandler()
{
#ifdef Q_OS_UNIX
    if (g_pipe[0] < 0)
        return;
    // The default handling goes back before the pair closes, so a late signal cannot write to a
    // closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

void TerminationHandler::onReadable()
{
#ifdef Q_OS_UNIX
    unsigned char byte = 0;
    // Only the first signal counts. For SIGTERM (15), the loop exits with 143.
    if (::read(g_pipe[1], &byte, 1) == 1 && m_signal == 0) {
        m_signal = byte;
        qCInfo(lcAppStart) << "termination requested by signal" << m_signal;
        QCoreApplication::exit(exitCode());
    }
#endif
}
