/*
 * Turns SIGTERM into a call on the event loop. The signal handler writes a byte into one end of a
 * socket pair; a QSocketNotifier on the other end reads it and calls Handler, where ordinary code
 * may run.
 */
#include "platform/terminationsignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace terminationsignal {
namespace {

int Pipe[2] = {-1, -1};
std::function<void()> Handler;

void OnSignal(int)
{
    const char byte = 1;
    // Only what is safe in a signal handler: one byte down the pipe.
    [[maybe_unused]] const ssize_t written = ::write(Pipe[1], &byte, 1);
}

} // namespace

void CatchTerminationSignal(std::function<void()> onSignal)
{
    // Set before the check, so a later call swaps the function and keeps the socket pair and
    // notifier already made.
    Handler = std::move(onSignal);
    if (Pipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(Pipe[0], &byte, 1);
        if (Handler)
            Handler();
    });
    // Installed last, so that Pipe[1] is open before OnSignal can run.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

void EndAsKilled()
{
    // With OnSignal still installed, raise() would run it instead of ending the process.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::raise(SIGTERM);
    std::_Exit(128 + SIGTERM); // not reached: SIGTERM is not blocked here
}

} // namespace terminationsignal
