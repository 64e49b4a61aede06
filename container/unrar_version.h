// The version of the UnRAR library the module was built against, as its headers state it.
#pragma once

int unrarMajorVersion();
int unrarMinorVersion();
