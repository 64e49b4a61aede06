// A global operator new that can be told to refuse, as it may while a host loads the module. Linking
// a test that calls refuseNew replaces the program's operator new and delete (malloc and free).
#pragma once

namespace testsupport {

// While on, every operator new of the process throws std::bad_alloc.
void refuseNew(bool on);

}  // namespace testsupport
