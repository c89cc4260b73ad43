# Cross-build for 64-bit Windows with Debian's mingw-w64 toolchain (posix thread model).
#   cmake --preset win64            (or -DCMAKE_TOOLCHAIN_FILE=<this file>)
# The runtime libraries (libstdc++, libgcc, winpthread) are linked statically, so the plug-in
# DLL and the test programs need nothing beyond the system DLLs of Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VYRFX_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triple of the mingw-w64 toolchain")

find_program(CMAKE_C_COMPILER NAMES ${VYRFX_MINGW_PREFIX}-gcc-posix ${VYRFX_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VYRFX_MINGW_PREFIX}-g++-posix ${VYRFX_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VYRFX_MINGW_PREFIX}-windres)
find_program(VYRFX_MINGW_OBJDUMP NAMES ${VYRFX_MINGW_PREFIX}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VYRFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes the linker take the archive of every runtime library; system DLLs
# (kernel32, opengl32, msvcrt, ...) are import libraries only, so they stay imports.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

