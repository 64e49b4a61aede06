// A base source that reaches up in every form the compiler accepts.
#include "growth.h"
#include "base/growth.h"
#include <cstdint>
#include <container/item_index.h>
#include "../foundation/dstring.h"
#include <../foundation/dstring.h>
#include <filesystem>
#include "../../../../outside.h"
