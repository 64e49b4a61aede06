// The host kit's loader opens the module through the system.
#include <dlfcn.h>
#include "qvx_parser.h"
