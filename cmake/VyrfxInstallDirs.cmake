# Where `cmake --install` puts each part (GNUInstallDirs: with the prefix /usr on Debian the
# library folder is lib/<multiarch>, for example lib/x86_64-linux-gnu). Every folder is relative
# to the prefix, so `--prefix` and `DESTDIR` move the whole tree.
#
#   VYRFX_INSTALL_GST_PLUGIN_DIR  the GStreamer plug-in libgstffgl.so: GStreamer's own plug-in
#                                 folder under the prefix
#   VYRFX_INSTALL_OBS_PLUGIN_DIR  the OBS Studio plug-in vyrfx-ffgl.so: the system OBS's plug-in
#                                 folder under the prefix
#   VYRFX_INSTALL_FFGL_DIR        the FFGL module VyrFXWisptrail.so: the folder the GStreamer
#                                 plug-in and wisptrail-render search by default
#   CMAKE_INSTALL_BINDIR          wisptrail-render
#   CMAKE_INSTALL_DOCDIR          README, licence, copyright, changelog
#
# The plug-ins and the renderer find the module by the path from their own folder to
# VYRFX_INSTALL_FFGL_DIR (VYRFX_FFGL_DIR_FROM_GST_PLUGIN_DIR, VYRFX_FFGL_DIR_FROM_OBS_PLUGIN_DIR,
# VYRFX_FFGL_DIR_FROM_BINDIR), never by an absolute path, so a tree installed under any prefix or
# DESTDIR works where it lies.
include(GNUInstallDirs)

set(VYRFX_PACKAGE_NAME vyrfx-wisptrail)
# GNUInstallDirs names the doc folder after the project; ours is the package's.
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VYRFX_PACKAGE_NAME})

set(VYRFX_INSTALL_GST_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0 CACHE STRING
  "Install folder of the GStreamer plug-in, relative to the prefix")
set(VYRFX_INSTALL_FFGL_DIR ${CMAKE_INSTALL_LIBDIR}/ffgl CACHE STRING
  "Install folder of the FFGL module, relative to the prefix; searched by default")
set(VYRFX_INSTALL_OBS_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/obs-plugins CACHE STRING
  "Install folder of the OBS Studio plug-in, relative to the prefix (the system OBS's plug-ins)")

foreach(_dir CMAKE_INSTALL_BINDIR VYRFX_INSTALL_GST_PLUGIN_DIR VYRFX_INSTALL_OBS_PLUGIN_DIR
    VYRFX_INSTALL_FFGL_DIR)
  if(IS_ABSOLUTE "${${_dir}}")
    message(FATAL_ERROR "${_dir} (${${_dir}}) must be relative to the install prefix")
  endif()
endforeach()

# The relative paths, worked out between folders under one stand-in prefix: only the folders'
# relation matters, not where the prefix is.
function(_vyrfx_relative_dir out from to)
  file(RELATIVE_PATH _rel /prefix/${from} /prefix/${to})
  if(_rel STREQUAL "")
    set(_rel ".")
  endif()
  set(${out} ${_rel} PARENT_SCOPE)
endfunction()
_vyrfx_relative_dir(VYRFX_FFGL_DIR_FROM_GST_PLUGIN_DIR ${VYRFX_INSTALL_GST_PLUGIN_DIR}
  ${VYRFX_INSTALL_FFGL_DIR})
_vyrfx_relative_dir(VYRFX_FFGL_DIR_FROM_BINDIR ${CMAKE_INSTALL_BINDIR} ${VYRFX_INSTALL_FFGL_DIR})
_vyrfx_relative_dir(VYRFX_FFGL_DIR_FROM_OBS_PLUGIN_DIR ${VYRFX_INSTALL_OBS_PLUGIN_DIR}
  ${VYRFX_INSTALL_FFGL_DIR})

# vyrfx_mirror_module_folder(<plug-in target> <plug-in build folder> <plug-in install folder>)
# A plug-in finds its default module folder by the path from its own folder, as installed. The
# build tree keeps the same layout: the folder at that path beside the plug-in's build folder
# holds a link to the built module, which is built before the plug-in. The target's
# VYRFX_DEFAULT_MODULE_DIR property names that folder.
function(vyrfx_mirror_module_folder target plugin_dir install_plugin_dir)
  _vyrfx_relative_dir(from_plugin_dir ${install_plugin_dir} ${VYRFX_INSTALL_FFGL_DIR})
  cmake_path(ABSOLUTE_PATH from_plugin_dir BASE_DIRECTORY ${plugin_dir} NORMALIZE
    OUTPUT_VARIABLE _module_dir)
  cmake_path(IS_PREFIX CMAKE_CURRENT_BINARY_DIR ${_module_dir} NORMALIZE _inside)
  if(NOT _inside OR _module_dir STREQUAL plugin_dir)
    message(FATAL_ERROR "the FFGL module folder ${VYRFX_INSTALL_FFGL_DIR} lies too far from the "
      "plug-in folder ${install_plugin_dir} of ${target} (or is the same) to mirror in the "
      "build tree")
  endif()
  set_target_properties(${target} PROPERTIES VYRFX_DEFAULT_MODULE_DIR ${_module_dir})
  add_dependencies(${target} VyrFXWisptrail)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_module_dir}
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:VyrFXWisptrail>
            ${_module_dir}/$<TARGET_FILE_NAME:VyrFXWisptrail>
    VERBATIM)
endfunction()
