# Checks the export and import tables of a Windows DLL with objdump -p:
#   cmake -DDLL=<file> -DOBJDUMP=<x86_64-w64-mingw32-objdump> [-DEXPORTS=a,b] [-DSTAMP=<file>]
#         -P check-dll-tables.cmake
# Fails when the DLL exports anything but EXPORTS (exact, undecorated names, none by ordinal
# only), or imports from a DLL that is not part of Windows. Prints both tables either way.
cmake_minimum_required(VERSION 3.25)

if(NOT DLL OR NOT EXISTS "${DLL}")
  message(FATAL_ERROR "dll-tables: no DLL to check ('${DLL}')")
endif()
if(NOT OBJDUMP)
  message(FATAL_ERROR "dll-tables: OBJDUMP is not set")
endif()
if(NOT DEFINED EXPORTS)
  set(EXPORTS "plugMain,SetLogCallback")
endif()
string(REPLACE "," ";" _expected "${EXPORTS}")

# DLLs that every 64-bit Windows has in System32. Anything else (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll, a debug runtime, ...) would have to ship beside the
# plug-in, which a host's plug-in folder does not allow for.
set(_system_dlls
  "kernel32\\.dll" "user32\\.dll" "gdi32\\.dll" "opengl32\\.dll" "advapi32\\.dll"
  "msvcrt\\.dll" "ucrtbase\\.dll" "vcruntime140\\.dll" "vcruntime140_1\\.dll"
  "api-ms-win-crt-[a-z0-9-]+\\.dll" "api-ms-win-core-[a-z0-9-]+\\.dll")

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE _dump ERROR_VARIABLE _err
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "dll-tables: ${OBJDUMP} -p ${DLL} failed (${_rc}): ${_err}")
endif()
string(REPLACE "\r" "" _dump "${_dump}")
string(REPLACE ";" "," _dump "${_dump}")
string(REPLACE "\n" ";" _lines "${_dump}")

set(_exports "")
set(_imports "")
set(_address_count -1)
set(_in_names FALSE)
foreach(_line IN LISTS _lines)
  # The first "Export Address Table" line gives the count ("Number in:"), a later one the
  # table's address.
  if(_address_count EQUAL -1 AND _line MATCHES "^[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)[ \t]*$")
    math(EXPR _address_count "0x${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(_in_names TRUE)
  elseif(_in_names AND _line MATCHES "^[ \t]+\\[[ 0-9]+\\] (.+)$")
    list(APPEND _exports "${CMAKE_MATCH_1}")
  elseif(_in_names)
    set(_in_names FALSE)
  endif()
  if(_line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND _imports "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(_address_count EQUAL -1)
  set(_address_count 0)
endif()

get_filename_component(_name "${DLL}" NAME)
string(REPLACE ";" " " _exports_text "${_exports}")
string(REPLACE ";" " " _imports_text "${_imports}")
message(STATUS "dll-tables: ${_name} exports: ${_exports_text}")
message(STATUS "dll-tables: ${_name} imports: ${_imports_text}")

set(_problems "")
foreach(_export IN LISTS _exports)
  if(NOT _export IN_LIST _expected)
    list(APPEND _problems "unexpected export '${_export}'")
  endif()
endforeach()
foreach(_want IN LISTS _expected)
  if(NOT _want IN_LIST _exports)
    list(APPEND _problems "missing export '${_want}'")
  endif()
endforeach()
list(LENGTH _exports _named)
if(NOT _address_count EQUAL _named)
  list(APPEND _problems "${_address_count} exported addresses but ${_named} exported names")
endif()
foreach(_import IN LISTS _imports)
  string(TOLOWER "${_import}" _lower)
  set(_known FALSE)
  foreach(_pattern IN LISTS _system_dlls)
    if(_lower MATCHES "^${_pattern}$")
      set(_known TRUE)
    endif()
  endforeach()
  if(NOT _known)
    list(APPEND _problems "non-system import '${_import}'")
  endif()
endforeach()

if(_problems)
  string(REPLACE ";" "\n  " _text "${_problems}")
  message(FATAL_ERROR "dll-tables: ${_name} fails the check:\n  ${_text}")
endif()
message(STATUS "dll-tables: ${_name} OK")
if(STAMP)
  file(WRITE "${STAMP}" "exports: ${_exports_text}\nimports: ${_imports_text}\n")
endif()
