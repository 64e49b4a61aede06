/*
 * Asks isatty about the descriptor behind a C stream.
 */
#include "terminal.h"

#include <unistd.h>

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }
