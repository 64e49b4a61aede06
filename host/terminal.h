// What rarhost needs of the terminal and the process around it: whether a person is watching, how
// wide their terminal is, standard output as bytes, and the interrupt keys.
#pragma once

#include <cstdio>

namespace terminal {

// Whether a C stream is a terminal: progress is shown only to a person.
bool isTerminal(std::FILE* stream);
// The width of the terminal behind the stream in columns; 0 when it is none or cannot tell.
int columns(std::FILE* stream);

// Puts standard output into binary mode, so that extracted data and lines leave exactly as written
// (Windows would turn each LF into CR LF); nothing to do on POSIX.
void useBinaryStandardOutput();

// From now on SIGINT and SIGTERM (Ctrl-C and Ctrl-Break or a closed console on Windows) call
// `onInterrupt` with the exit status they stand for, 130 or 143, on a thread of their own, where it
// may take locks and remove files; it is expected not to return. Call before any other thread starts.
void watchInterrupts(void (*onInterrupt)(int status));

}  // namespace terminal
