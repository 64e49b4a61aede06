// A stream header that reaches up into the foundation, and one whose header is a macro.
#include "foundation/dstring.h"
#include STREAM_HEADER
#include "include/qvx_parser.h"
