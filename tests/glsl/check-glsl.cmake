# Checks GLSL texts with the Khronos reference front end (glslangValidator): each program's
# vertex and fragment text must declare "#version 410 core" and compile and link as GLSL 4.10
# core with no error and no warning. Drivers differ in what they let through; this holds every
# text to the language version the module asks for.
#
#   cmake -DTEXTS_TOOL=<glsl_texts> -DVALIDATOR=<glslangValidator> -DOUT=<dir>
#         [-DFRAGMENT=<file.glsl>] -P check-glsl.cmake
#
# TEXTS_TOOL writes the texts (every program the module builds, or one from FRAGMENT) into OUT.
# Prints "glsl-check: N programs valid as GLSL 4.10 core" or fails naming each problem.
foreach(_var TEXTS_TOOL VALIDATOR OUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "glsl-check: ${_var} is not set")
  endif()
endforeach()
if(NOT IS_ABSOLUTE "${VALIDATOR}" OR NOT EXISTS "${VALIDATOR}")
  message(FATAL_ERROR "glsl-check: glslangValidator not found (${VALIDATOR}); install package "
                      "glslang-tools: bash scripts/install-deps.sh")
endif()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
set(_tool_args "${OUT}")
if(DEFINED FRAGMENT)
  list(APPEND _tool_args "${FRAGMENT}")
endif()
execute_process(COMMAND "${TEXTS_TOOL}" ${_tool_args}
  OUTPUT_VARIABLE _names ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "glsl-check: ${TEXTS_TOOL} failed (${_rc}): ${_err}")
endif()
string(REGEX MATCHALL "[^\n]+" _names "${_names}")
if(_names STREQUAL "")
  message(FATAL_ERROR "glsl-check: ${TEXTS_TOOL} wrote no program")
endif()

set(_version "#version 410 core")
set(_problems "")
set(_count 0)
foreach(_name IN LISTS _names)
  set(_program_problems "")
  foreach(_stage vert frag)
    file(READ "${OUT}/${_name}.${_stage}" _head LIMIT 80)
    string(REGEX MATCH "^[^\r\n]*" _first "${_head}")
    if(NOT _first STREQUAL _version)
      list(APPEND _program_problems
           "${_name}.${_stage}: first line is '${_first}', not '${_version}'")
    endif()
  endforeach()
  # -l compiles both stages and links them, which also checks the vertex outputs against the
  # fragment inputs.
  execute_process(COMMAND "${VALIDATOR}" -l "${_name}.vert" "${_name}.frag"
    WORKING_DIRECTORY "${OUT}"
    OUTPUT_VARIABLE _log ERROR_VARIABLE _log RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR _log MATCHES "(ERROR|WARNING):")
    string(STRIP "${_log}" _log)
    string(REPLACE ";" "," _log "${_log}")
    list(APPEND _program_problems
         "${_name}: glslangValidator -l ${_name}.vert ${_name}.frag (exit ${_rc}):\n${_log}")
  endif()
  if(_program_problems STREQUAL "")
    message("glsl-check: ${_name}: vertex and fragment valid and linked")
    math(EXPR _count "${_count} + 1")
  endif()
  list(APPEND _problems ${_program_problems})
endforeach()

if(NOT _problems STREQUAL "")
  # Plain messages: CMake would re-wrap the validator's lines inside a FATAL_ERROR.
  foreach(_problem IN LISTS _problems)
    message("glsl-check: ${_problem}")
  endforeach()
  message(FATAL_ERROR "glsl-check: the texts in ${OUT} are not portable GLSL 4.10 core")
endif()
message("glsl-check: ${_count} programs valid as GLSL 4.10 core")
