# Fails when a file includes what its folder does not build on. Every include of every file of the
# checked folders (subfolders too) is read, in any form: angled or quoted, relative or from the
# source root, of any extension, continued over lines, behind a comment, spelt "%:include" or
# "#include_next", or through a macro (refused: it cannot be read). An include is found as the
# compiler finds it (beside the including file when quoted, then in the source root and include/),
# so that <container/x.h>, "../foundation/x.h" and "x.h" name the same tree file they compile to.
#
# The tree:   platform <- base <- streams <- foundation <- container <- entry   (include/: the public
#             header, which streams/ and above share with the hosts)
#             base <- hostkit <- host     (a host sees the public header, the host kit and base/'s
#                                          rules shared with the module, never a module internal)
# Tests:      unit tests (tests/*) build on any folder of the tree; end-to-end tests (tests/e2e/)
#             only on what a host sees, and on test support only where that support reaches no
#             further; tests/support/ serves both. Tests may include any system or library header
#             (they drive the system to make faults), the UnRAR headers only in the unit tests.
# Other headers: the platform's files may include any system header; the module's files only the
#             standard headers that reach no operating-system service; the hosts also the standard
#             library's files, threads and clocks, and system headers only in the host kit's loader
#             and the terminal files. The UnRAR library's headers belong to the reader
#             (container/rar_* and container/unrar_*).
#
# Usage: cmake -DROOT=<source tree> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)

set(checked platform base streams foundation container entry include hostkit host tests/e2e tests/support
            tests)
set(module_layers base streams foundation container entry include)
set(tree_folders platform base streams foundation container entry include hostkit host third_party tests
                 tests/e2e tests/support tests/data bench fuzz cmake scripts)

set(uses_platform platform)
set(uses_base base platform)
set(uses_streams streams base platform include)
set(uses_foundation foundation streams base platform include)
set(uses_container container foundation streams base platform include)
set(uses_entry entry container foundation streams base platform include)
set(uses_include include)
set(uses_hostkit hostkit base include)  # base: the rules a host shares with the module
set(uses_host host hostkit base include)
set(uses_tests/e2e tests/e2e tests/support hostkit base include)
set(uses_tests/support tests/support hostkit include entry container foundation streams base platform)
set(uses_tests tests tests/support hostkit include entry container foundation streams base platform
               third_party)

# Standard headers that do no input, output, threading, clock or locale work of their own.
set(module_std_headers
    algorithm any array atomic bit bitset cassert cctype cfloat charconv cinttypes climits cmath compare
    concepts cstdarg cstddef cstdint cstdlib cstring cuchar cwchar cwctype deque exception functional
    initializer_list iterator limits list map memory mutex new numeric optional queue ratio set span stack
    stdexcept string string_view system_error tuple type_traits typeinfo unordered_map unordered_set
    utility variant vector version
    assert.h ctype.h float.h inttypes.h limits.h math.h stdarg.h stdbool.h stddef.h stdint.h stdlib.h
    string.h uchar.h wchar.h wctype.h)
set(host_std_headers ${module_std_headers}
    cerrno chrono clocale condition_variable csignal cstdio ctime filesystem fstream future iomanip ios
    iosfwd iostream istream locale ostream random regex shared_mutex sstream streambuf thread
    errno.h locale.h signal.h stdio.h time.h)
# The operating-system headers of the host kit's loader and terminal files.
set(host_os_headers dlfcn.h fcntl.h io.h unistd.h windows.h sys/ioctl.h)
# Header-only libraries of the command-line host (its JSON output and its command line).
set(host_library_prefixes nlohmann/ CLI/)

set(search_dirs "${ROOT}" "${ROOT}/include")

# The checked or tree folder a path (relative to the root) lies in: the longest that holds it.
function(folder_of path out)
  set(best "")
  foreach(folder ${tree_folders})
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if((path MATCHES "^${folder}/") AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  if(best STREQUAL "" AND path MATCHES "^([^/]+)/")
    set(best "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The include directives of a file, each as its delimited text (<x>, "x") or as ?text when the
# directive names no header literally (a macro).
function(read_includes file out)
  file(READ "${file}" text)
  # Lines continued with a backslash are one line to the preprocessor.
  string(REGEX REPLACE "\\\\\r?\n" "" text "${text}")
  string(REPLACE ";" "," text "${text}")
  # A directive may follow the end of a comment and have comments around its name; "%:" is "#".
  set(start "\n([^\n]*\\*/)?[ \t]*(#|%:)[ \t]*(/\\*[^\n]*\\*/[ \t]*)?(include_next|include|import)")
  string(REGEX MATCHALL "${start}[^\n]*" directives "\n${text}")
  set(found "")
  foreach(directive ${directives})
    string(REGEX REPLACE "^${start}[ \t]*(/\\*([^*]|\\*+[^*/])*\\*+/[ \t]*)*" "" rest "${directive}")
    if(rest MATCHES "^(<[^>]*>)")
      list(APPEND found "${CMAKE_MATCH_1}")
    elseif(rest MATCHES "^(\"[^\"]*\")")
      list(APPEND found "${CMAKE_MATCH_1}")
    else()
      string(STRIP "?${rest}" rest)
      list(APPEND found "${rest}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(relative_to_root absolute out)
  file(RELATIVE_PATH relative "${ROOT}" "${absolute}")
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

# Where an include leads: a path relative to the root for a file of the tree (also one that does not
# exist yet under a tree folder), "outside" for a path out of the tree, empty for any other header.
function(resolve file included out)
  string(SUBSTRING "${included}" 0 1 delimiter)
  string(LENGTH "${included}" length)
  math(EXPR name_length "${length} - 2")
  string(SUBSTRING "${included}" 1 ${name_length} name)
  get_filename_component(beside "${file}" DIRECTORY)
  set(candidates "")
  if(delimiter STREQUAL "\"")
    list(APPEND candidates "${beside}")
  endif()
  list(APPEND candidates ${search_dirs})
  foreach(dir ${candidates})
    get_filename_component(path "${dir}/${name}" ABSOLUTE)
    if(EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")
      relative_to_root("${path}" relative)
      if(relative MATCHES "^\\.\\./")
        set(${out} outside PARENT_SCOPE)
      else()
        set(${out} "${relative}" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  # Not there: a name under a tree folder is still that folder's, as is a path written relative to
  # the including file; a path up out of every search folder cannot be checked.
  if(name MATCHES "^\\.\\.?/")
    get_filename_component(path "${beside}/${name}" ABSOLUTE)
  else()
    get_filename_component(path "${ROOT}/${name}" ABSOLUTE)
  endif()
  relative_to_root("${path}" relative)
  if(relative MATCHES "^\\.\\./" OR name MATCHES "(^|/)\\.\\.(/|$)")
    set(${out} outside PARENT_SCOPE)
    return()
  endif()
  folder_of("${relative}" folder)
  if(folder IN_LIST tree_folders)
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Why a header from outside the tree may not be included in `folder` by the file named `name`;
# empty when it may.
function(external_problem folder name header out)
  set(problem "")
  if(header MATCHES "^unrar/")
    if(NOT ((folder STREQUAL "container" AND name MATCHES "^(rar|unrar)_") OR folder STREQUAL "tests"))
      set(problem "the UnRAR library's headers belong to the reader")
    endif()
  elseif(folder STREQUAL "platform" OR folder MATCHES "^tests")
    # any system header
  elseif(folder IN_LIST module_layers)
    if(NOT header IN_LIST module_std_headers)
      set(problem "the module includes no header but its layers' and the standard ones that reach no system service")
    endif()
  elseif(folder STREQUAL "hostkit" OR folder STREQUAL "host")
    set(os_file FALSE)
    if((folder STREQUAL "hostkit" AND name MATCHES "^(library_loader|terminal)") OR
       (folder STREQUAL "host" AND name MATCHES "^terminal"))
      set(os_file TRUE)
    endif()
    set(library FALSE)
    foreach(prefix ${host_library_prefixes})
      string(FIND "${header}" "${prefix}" at)
      if(folder STREQUAL "host" AND at EQUAL 0)
        set(library TRUE)
      endif()
    endforeach()
    if(NOT (header IN_LIST host_std_headers OR library OR (os_file AND header IN_LIST host_os_headers)))
      set(problem "a host includes no header but the tree's, the standard library's and its own libraries' (system headers: the loader and the terminal only)")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# The tree folders a file reaches through its own includes and theirs, following only includes that
# the including file's folder allows (a refused one is reported where it is written).
function(reach relative out)
  get_property(known GLOBAL PROPERTY "reach:${relative}" SET)
  if(known)
    get_property(result GLOBAL PROPERTY "reach:${relative}")
    set(${out} "${result}" PARENT_SCOPE)
    return()
  endif()
  folder_of("${relative}" folder)
  set(result "${folder}")
  set_property(GLOBAL PROPERTY "reach:${relative}" "${result}")  # ends include cycles
  if(EXISTS "${ROOT}/${relative}")
    read_includes("${ROOT}/${relative}" directives)
    foreach(included ${directives})
      resolve("${ROOT}/${relative}" "${included}" target)
      if(NOT target STREQUAL "" AND NOT target STREQUAL "outside")
        folder_of("${target}" target_folder)
        if(target_folder IN_LIST uses_${folder})
          reach("${target}" further)
          list(APPEND result ${further})
        endif()
      endif()
    endforeach()
  endif()
  list(REMOVE_DUPLICATES result)
  set_property(GLOBAL PROPERTY "reach:${relative}" "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Why the file may not include `included` (as written: <x>, "x"); empty when it may.
function(include_problem file folder included out)
  get_filename_component(name "${file}" NAME)
  if(included MATCHES "^\\?")
    set(${out} "the included header is not written out, so it cannot be checked" PARENT_SCOPE)
    return()
  endif()
  resolve("${file}" "${included}" target)
  set(problem "")
  if(target STREQUAL "outside")
    set(problem "the path leads out of the source tree")
  elseif(target STREQUAL "")
    string(REGEX REPLACE "^.(.*).$" "\\1" header "${included}")
    external_problem("${folder}" "${name}" "${header}" problem)
  else()
    folder_of("${target}" target_folder)
    if(NOT target_folder IN_LIST uses_${folder})
      set(problem "${folder}/ does not build on ${target_folder}/ (${target})")
    else()
      reach("${target}" reached)
      foreach(reached_folder ${reached})
        if(NOT reached_folder IN_LIST uses_${folder} AND problem STREQUAL "")
          set(problem "${target} reaches ${reached_folder}/, which ${folder}/ does not build on")
        endif()
      endforeach()
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(folder ${checked})
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/${folder}/*")
  foreach(file ${files})
    relative_to_root("${file}" relative)
    folder_of("${relative}" file_folder)
    # Each file once, under its own folder; test data holds offending files on purpose.
    if(NOT file_folder STREQUAL folder OR relative MATCHES "(^|/)CMakeLists\\.txt$|\\.(cmake|txt|md|sh|map|in)$")
      continue()
    endif()
    read_includes("${file}" directives)
    foreach(included ${directives})
      include_problem("${file}" "${folder}" "${included}" problem)
      if(NOT problem STREQUAL "")
        message(NOTICE "include check: ${relative}: #include ${included}: ${problem}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) across the layers")
endif()
