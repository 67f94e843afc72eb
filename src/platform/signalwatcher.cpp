/*
 * Carries SIGTERM, SIGINT and SIGHUP from a signal handler to the Qt event loop: the handler
 * writes the signal number as one byte into a socket pair, and a notifier on the other end reads
 * the bytes and emits received. The global write end joins the two, so only the first watcher
 * whose setup succeeds installs handlers.
 */
#include "signalwatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end of the watcher's pipe: a signal handler can reach nothing else.
volatile std::sig_atomic_t signalpipe = -1;

void onsignal(int signalnumber) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalnumber);
    if (signalpipe >= 0) {
        const ssize_t written = ::write(signalpipe, &byte, 1);
        static_cast<void>(written); // a full pipe already holds a wake-up
    }
    errno = saved;
}

constexpr int watchedsignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    // When another watcher holds the pipe or no pair can be made, notifier_ stays null and
    // active() is false.
    if (signalpipe >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0)
        return;
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    signalpipe = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::readsignal);
    struct sigaction action {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : watchedsignals)
        ::sigaction(s, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    if (!notifier_)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : watchedsignals)
        ::sigaction(s, &action, nullptr);
    // The handlers are already back to default, so no signal writes to the ends closed next.
    signalpipe = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void SignalWatcher::readsignal() {
    unsigned char byte = 0;
    // The read end is non-blocking: the loop drains every queued byte, one received per byte, and
    // stops when read fails.
    while (::read(fds_[0], &byte, 1) == 1)
        emit received(byte);
}
