/* The public header: only what a C host has. */
#include <stdint.h>
#include <windows.h>
