# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on: stack
# protector, format checks, fortified functions, relro with immediate binding (PIE is the compiler's
# default). The build type keeps its own optimisation and debug flags; builds where the flags cannot
# apply (another system, sanitizers, fuzzing, no optimisation for the fortified functions) go without.
option(RARPARSER_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(RARPARSER_HARDENING AND DPKG_BUILDFLAGS AND NOT WIN32 AND NOT RARPARSER_SANITIZE AND NOT RARPARSER_TSAN
   AND NOT RARPARSER_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      ${DPKG_BUILDFLAGS} --get ${kind} OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # -Wdate-time is no hardening: the descriptor's version text carries the build's date by design.
    list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?|-ffile-prefix-map=.*|-Wdate-time)$")
    set(HARDENING_${kind} ${flags})
  endforeach()
  add_compile_options(${HARDENING_CPPFLAGS} ${HARDENING_CXXFLAGS})
  add_link_options(${HARDENING_LDFLAGS})
  message(STATUS "Hardening flags: ${HARDENING_CPPFLAGS} ${HARDENING_CXXFLAGS} ${HARDENING_LDFLAGS}")
endif()
