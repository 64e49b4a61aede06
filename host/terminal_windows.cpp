/*
 * Answers terminal questions through the C runtime and console API, and ends the process on
 * console control events after calling the stored handler, if any.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "host/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace terminal {

namespace {

std::atomic<void (*)(int)> gOnInterrupt{nullptr};

// Called by the system on a thread of its own.
BOOL WINAPI consoleControl(DWORD event) {
  const int status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 143;
  if (void (*handler)(int) = gOnInterrupt.load()) handler(status);
  // Reached without a handler or when it returns; skips static destructors.
  std::_Exit(status);
}

}  // namespace

bool isTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

int columns(std::FILE* stream) {
  const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &info)) return 0;
  // Both edges are inclusive: 0 to 79 makes 80 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void useBinaryStandardOutput() { ::_setmode(::_fileno(stdout), _O_BINARY); }

void watchInterrupts(void (*onInterrupt)(int status)) {
  // Stored before registration, so the first event already finds it.
  gOnInterrupt.store(onInterrupt);
  ::SetConsoleCtrlHandler(&consoleControl, TRUE);
}

}  // namespace terminal
