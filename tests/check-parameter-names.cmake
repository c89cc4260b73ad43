# Lists the cases of GoogleTest executables and fails when a parameterised case would show
# up unreadable in CTest or in a failure: named by its index alone (no name generator), or
# with its parameter printed as raw bytes (no PrintTo for the parameter's type).
#
#   cmake -P check-parameter-names.cmake <test executable>...
set(_binaries "")
set(_after_script FALSE)
math(EXPR _last "${CMAKE_ARGC} - 1")
foreach(_i RANGE 1 ${_last})
  if(_after_script)
    list(APPEND _binaries "${CMAKE_ARGV${_i}}")
  elseif(CMAKE_ARGV${_i} MATCHES "check-parameter-names\\.cmake$")
    set(_after_script TRUE)
  endif()
endforeach()
if(_binaries STREQUAL "")
  message(FATAL_ERROR "parameterised-names: no test executables given")
endif()

set(_cases 0)
set(_problems "")
foreach(_binary IN LISTS _binaries)
  execute_process(COMMAND "${_binary}" --gtest_list_tests
    OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "parameterised-names: ${_binary} --gtest_list_tests failed (${_rc}): ${_err}")
  endif()
  # Keep CMake's list syntax out of the way of what the listing prints.
  string(REPLACE ";" "," _out "${_out}")
  string(REPLACE "[" "(" _out "${_out}")
  string(REPLACE "]" ")" _out "${_out}")
  get_filename_component(_name "${_binary}" NAME)

  string(REGEX MATCHALL "# GetParam\\(\\) = " _params "${_out}")
  list(LENGTH _params _count)
  math(EXPR _cases "${_cases} + ${_count}")

  string(REGEX MATCHALL "\n  [^\n]*/[0-9]+  # GetParam\\(\\) = [^\n]*" _by_index "${_out}")
  foreach(_line IN LISTS _by_index)
    string(STRIP "${_line}" _line)
    list(APPEND _problems "${_name}: named by its index (give the suite a name generator): ${_line}")
  endforeach()
  string(REGEX MATCHALL "\n  [^\n]*# GetParam\\(\\) = [0-9]+-byte object <[^\n]*" _raw "${_out}")
  foreach(_line IN LISTS _raw)
    string(STRIP "${_line}" _line)
    list(APPEND _problems "${_name}: parameter printed as raw bytes (give its type a PrintTo): ${_line}")
  endforeach()
endforeach()

list(LENGTH _binaries _executables)
if(NOT _problems STREQUAL "")
  list(JOIN _problems "\n  " _text)
  message(FATAL_ERROR "parameterised-names: unreadable parameterised cases:\n  ${_text}")
endif()
message("parameterised-names: ${_cases} cases in ${_executables} executables OK")
