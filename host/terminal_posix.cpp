#include "host/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace terminal {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int columns(std::FILE* stream) {
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void useBinaryStandardOutput() {}  // POSIX streams have no text mode

// The signals are blocked in every thread (threads inherit the mask) and taken by one waiting thread,
// which is an ordinary thread: the handler may do what it needs.
void watchInterrupts(void (*onInterrupt)(int status)) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  std::thread([signals, onInterrupt] {
    int signal = 0;
    while (::sigwait(&signals, &signal) != 0) {
    }
    onInterrupt(128 + signal);
    std::_Exit(128 + signal);
  }).detach();
}

}  // namespace terminal
