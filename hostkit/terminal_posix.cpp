/*
 * Asks isatty about the stream's descriptor; an error counts as no terminal.
 */
#include "hostkit/terminal.h"

#include <unistd.h>

namespace hostkit {

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace hostkit
