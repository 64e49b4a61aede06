// Not a reader file: no UnRAR header.
#include <unrar/dll.hpp>
#include "foundation/dstring.h"
