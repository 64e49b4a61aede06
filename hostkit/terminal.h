// Whether a C stream is a terminal: progress is shown only to a person.
#pragma once

#include <cstdio>

namespace hostkit {

bool isTerminal(std::FILE* stream);

}  // namespace hostkit
