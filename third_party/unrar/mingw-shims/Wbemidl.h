// mingw-w64 spells this SDK header in lower case.
#include <wbemidl.h>
