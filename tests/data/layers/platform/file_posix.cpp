// The platform includes system headers, but the UnRAR headers are the reader's.
#include <unistd.h>
#include <sys/stat.h>
#include <unrar/dll.hpp>
