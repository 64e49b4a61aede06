// A foundation source with system headers, one of them continued over two lines.
#include <unistd.h>
#  include_next <fcntl.h>
#include \
    <sys/stat.h>

#include "streams/stream.h"
#include "foundation/dstring.h"
