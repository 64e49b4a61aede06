# Runs the include check on a small tree and compares the includes it refuses, one per line as
# "file: #include <header>", with the list beside the tree: each refused one must be listed, and each
# listed one refused.
# Usage: cmake -DCHECK=<check_layers.cmake> -DTREE=<tree> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -P ${CHECK} RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REPLACE ";" "," output "${output}")
string(REGEX MATCHALL "include check: [^\n]*" reports "${output}")
set(refused "")
foreach(report ${reports})
  if(report MATCHES "^include check: ([^ ]+: #include [^ ]+): .")
    list(APPEND refused "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "a report without its reason: ${report}")
  endif()
endforeach()
file(STRINGS ${TREE}/refused.list listed)

set(missed ${listed})
list(REMOVE_ITEM missed ${refused})
set(unexpected ${refused})
list(REMOVE_ITEM unexpected ${listed})
list(LENGTH refused count)
if(missed OR unexpected)
  string(REPLACE ";" "\n  " missed "${missed}")
  string(REPLACE ";" "\n  " unexpected "${unexpected}")
  message(FATAL_ERROR "not refused:\n  ${missed}\nrefused but not listed:\n  ${unexpected}\n${output}")
endif()
if(result EQUAL 0 OR NOT output MATCHES "\n *${count} include\\(s\\) across the layers")
  message(FATAL_ERROR "the check did not fail with the count of ${count}:\n${output}")
endif()
message(STATUS "${count} includes refused, as listed")
