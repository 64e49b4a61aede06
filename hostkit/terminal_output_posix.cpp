#include "hostkit/terminal_output.h"

namespace hostkit {

void useBinaryStandardOutput() {}  // POSIX streams have no text mode

}  // namespace hostkit
