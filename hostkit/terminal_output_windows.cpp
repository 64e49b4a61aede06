/*
 * Switches the descriptor behind stdout to untranslated output through the C runtime.
 */
#include "hostkit/terminal_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace hostkit {

void useBinaryStandardOutput() { ::_setmode(::_fileno(stdout), _O_BINARY); }

}  // namespace hostkit
