// A stream header that reaches up into the foundation, and one whose header is a macro.
#include "foundation/dstring.h"
#include STREAM_HEADER
#include "include/qvx_parser.h"
/* a comment before the directive */ #include <thread>
%:include <fstream>
# /* around the name */ include /* and after it */ <iostream>
/* a comment
   over lines */ #include <chrono>
// #include <cstdio> (a comment: no include)
