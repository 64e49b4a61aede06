// A stream header that reaches up into the foundation.
#include "foundation/dstring.h"
