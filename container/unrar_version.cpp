/*
 * Exposes the version macros of the UnRAR headers through plain functions.
 */
#include "container/unrar_version.h"

#include <unrar/version.hpp>

int unrarMajorVersion() { return RARVER_MAJOR; }
int unrarMinorVersion() { return RARVER_MINOR; }
