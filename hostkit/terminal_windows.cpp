/*
 * Tests the stream's descriptor with _isatty, whose yes is any nonzero value.
 */
#include "hostkit/terminal.h"

#include <io.h>

namespace hostkit {

bool isTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

}  // namespace hostkit
