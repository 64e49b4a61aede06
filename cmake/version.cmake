# The project's version, major.minor.build, from the numbers the module states in its component list.
file(STRINGS ${PROJECT_SOURCE_DIR}/entry/module_version.h RARPARSER_VERSION_LINES
  REGEX "#define RARPARSER_VERSION_(MAJOR|MINOR|REVISION|BUILD) [0-9]+")
foreach(part MAJOR MINOR REVISION BUILD)
  string(REGEX MATCH "RARPARSER_VERSION_${part} ([0-9]+)" _match "${RARPARSER_VERSION_LINES}")
  if(CMAKE_MATCH_1 STREQUAL "")
    message(FATAL_ERROR "no RARPARSER_VERSION_${part} in entry/module_version.h")
  endif()
  set(RARPARSER_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(RARPARSER_VERSION "${RARPARSER_VERSION_MAJOR}.${RARPARSER_VERSION_MINOR}.${RARPARSER_VERSION_BUILD}")
