# Linux: the documents' install rules and the Debian package, made by CPack's DEB generator
# (`cmake --build <build> --target package`, or `make package`). The binaries' own install rules
# sit beside their targets; the folders are those of cmake/VyrfxInstallDirs.cmake.
#
# The package's dependencies come from the binaries (dpkg-shlibdeps, package dpkg-dev); the
# programs the renderer and the element run beside them (ffmpeg, GStreamer's GL elements) are
# recommended. The package follows Debian's policy as far as lintian checks it: copyright and
# changelog in the doc folder, stripped binaries, root-owned files with the usual permissions.

set(VYRFX_PACKAGE_MAINTAINER "Vyr FX <packages@vyrfx.example>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <address>\"")

set(_debian ${CMAKE_CURRENT_BINARY_DIR}/debian)

# The copyright file in Debian's machine-readable format, its licence text from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _licence)
string(REGEX REPLACE "^MIT License[\n]+Copyright \\(c\\) ([^\n]+)[\n]+" "" _licence_body
  "${_licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${_licence}")
set(_holder "${CMAKE_MATCH_1}")
if(_holder STREQUAL "" OR _licence_body STREQUAL _licence)
  message(FATAL_ERROR "LICENSE does not start with \"MIT License\" and its copyright line")
endif()
string(STRIP "${_licence_body}" _licence_body)
string(REGEX REPLACE "\n\n" "\n.\n" _licence_body "${_licence_body}")
string(REGEX REPLACE "\n" "\n " _licence_body "${_licence_body}")
# The sources are all under the Expat licence. Three of the programs built from them link
# libaubio (GPL-3.0-or-later) through the beat follower, so as shipped they are distributed under
# the GPL-3+; the FFGL module links nothing but the C++ library and the system's OpenGL.
file(WRITE ${_debian}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Vyr FX Wisptrail\n"
  "Comment: The sources of this package are under the Expat licence. Three of the\n"
  " programs built from them link libaubio, the beat-tracking library, which is\n"
  " licensed under the GNU General Public License, version 3 or later: the\n"
  " renderer /usr/bin/wisptrail-render, the GStreamer plug-in libgstffgl.so and the\n"
  " OBS Studio plug-in vyrfx-ffgl.so. Each of these three is therefore distributed\n"
  " under the GNU General Public License, version 3 or later. The FFGL module\n"
  " VyrFXWisptrail.so links no GPL library and is distributed under the Expat\n"
  " licence alone.\n"
  "\n"
  "Files: *\n"
  "Copyright: ${_holder}\n"
  "License: Expat\n"
  " ${_licence_body}\n"
  "\n"
  "License: GPL-3+\n"
  " This program is free software: you can redistribute it and/or modify it under\n"
  " the terms of the GNU General Public License as published by the Free Software\n"
  " Foundation, either version 3 of the License, or (at your option) any later\n"
  " version.\n"
  " .\n"
  " This program is distributed in the hope that it will be useful, but WITHOUT ANY\n"
  " WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A\n"
  " PARTICULAR PURPOSE. See the GNU General Public License for more details.\n"
  " .\n"
  " On Debian systems, the complete text of the GNU General Public License version\n"
  " 3 can be found in /usr/share/common-licenses/GPL-3.\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VYRFX_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Vyr FX")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "performer keying video effect with delayed ghost echoes")
set(CPACK_PACKAGE_DESCRIPTION
  "Vyr FX Wisptrail keys a performer out of live video, draws it in one of ten\n"
  "looks over a chosen background and trails up to eight delayed, tinted, fading\n"
  "ghost echoes behind it, following the music's beat. It is an FFGL 2 effect\n"
  "module drawn with OpenGL 4.1.\n"
  "\n"
  "This package holds the module, the GStreamer plug-in that runs it as the\n"
  "element ffgl-vyr-fx-wisptrail (and any other FFGL 2 effect module for\n"
  "Linux as an element of its own), the OBS Studio plug-in that runs it as\n"
  "the video filter \"Vyr FX Wisptrail\", and the command-line renderer\n"
  "wisptrail-render.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# CPack writes the variables into its own configuration file; without this it writes them
# unescaped, and the quotes of "Vyr FX Wisptrail" split the description into a list.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VYRFX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-gl, gstreamer1.0-tools, ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${_debian}/changelog @ONLY)
# gzip -n: no name or time stamp inside, so the same sources give the same package.
add_custom_command(OUTPUT ${_debian}/changelog.Debian.gz
  COMMAND gzip -9nc ${_debian}/changelog > ${_debian}/changelog.Debian.gz
  DEPENDS ${_debian}/changelog
  VERBATIM)
add_custom_target(vyrfx_debian_changelog ALL DEPENDS ${_debian}/changelog.Debian.gz)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_debian}/copyright
              ${_debian}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What each parameter does (the Windows README holds the same notes), where the README and the
# OBS and GStreamer manuals point.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/parameters.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The manuals the README links, beside it as in the sources (the pictures stay out).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")

include(CPack)
