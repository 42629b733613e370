// Termination signals through a self-pipe. The signal handler only writes the signal's number to a pipe (all
// it may safely do) and counts; the pipe's reading end wakes the Qt loop that GetMessage runs, and the
// program's handler then runs there like any other work of the loop. A signal that arrives while an earlier
// one is still being handled restores the default action and raises itself again, which ends the process.
#include "platform/signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signalsSeen = 0;
TerminationHandler g_handler = nullptr;
QSocketNotifier *g_notifier = nullptr;

void OnSignal(int signalNumber) {
    sig_atomic_t seen = g_signalsSeen;
    g_signalsSeen = seen + 1;
    if (seen > 0) {
        signal(signalNumber, SIG_DFL);
        raise(signalNumber);
        return;
    }
    unsigned char byte = static_cast<unsigned char>(signalNumber);
    int saved = errno;
    (void)!write(g_pipe[1], &byte, 1);
    errno = saved;
}

void TakeSignals() {
    unsigned char byte;
    while (read(g_pipe[0], &byte, 1) == 1)
        if (g_handler) g_handler(byte);
}

bool OpenPipe() {
    if (g_pipe[0] >= 0) return true;
    return pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

} // namespace

void SetTerminationHandler(TerminationHandler handler) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (!handler || !QCoreApplication::instance() || !OpenPipe()) {
        action.sa_handler = SIG_DFL;
        for (int s : kSignals) sigaction(s, &action, nullptr);
        delete g_notifier;
        g_notifier = nullptr;
        g_handler = nullptr;
        g_signalsSeen = 0;
        return;
    }
    g_handler = handler;
    g_signalsSeen = 0;
    if (!g_notifier) {
        g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [] { TakeSignals(); });
    }
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
}
