// The list of software components inside the module that the parser descriptor points to.
// One process-wide list: initialised once (thread-safe), refilled on every descriptor request
// without a lock, so descriptor requests come from one thread at a time. The host only reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/qvx_parser.h"

// Magic set, count 0, every entry empty (versions 0, parentIndex -1, texts empty).
void initComponentList(ComponentList& list);

// Appends a copy of the record while fewer than QVX_MAX_COMPONENTS entries are in use, else does
// nothing. A parentIndex of 0 or more replaces a negative parentIndex of the record. A record text
// whose length field is outside 0..63 is stored empty.
void addComponent(ComponentList& list, const ComponentInfo& record, int32_t parentIndex);

// Stores a text of at most 63 bytes with its length; a longer (or null) text leaves it empty.
void setFixedText(FixedText64& field, const char* text);

// The file name part of a path: after the last '/' or '\\', the whole text when there is neither.
const char* fileNamePart(const char* path);

// The process-wide list, initialised on first use.
ComponentList& componentList();

// Refills the process-wide list with its two entries (the module, then the UnRAR library as a part
// of it), stores its address in the descriptor and adds QVX_VIEWER_FLAG_COMPONENTS to its flags.
void buildComponentList(ViewerInfo& descriptor);
