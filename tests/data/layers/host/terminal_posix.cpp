// The host's terminal asks the system.
#include <unistd.h>
