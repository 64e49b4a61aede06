// A foundation source with a system header.
#include <unistd.h>

#include "streams/stream.h"
