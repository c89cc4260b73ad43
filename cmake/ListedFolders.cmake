# vyrfx_add_listed_folders(FOLDERS <folder>... [UNLISTED <folder>...])
#
# Adds the folders below the calling folder with add_subdirectory(), in the order given, and
# stops the configuration when a folder there has a CMakeLists.txt but is in neither list: a
# new folder that is not listed would never build, and its tests would never run. UNLISTED names
# folders that are added otherwise (before the call, say) or on purpose not at all.
function(vyrfx_add_listed_folders)
  cmake_parse_arguments(PARSE_ARGV 0 _listed "" "" "FOLDERS;UNLISTED")
  if(_listed_UNPARSED_ARGUMENTS OR NOT _listed_FOLDERS)
    message(FATAL_ERROR "vyrfx_add_listed_folders(FOLDERS <folder>... [UNLISTED <folder>...])")
  endif()
  foreach(_listed_folder IN LISTS _listed_FOLDERS)
    add_subdirectory(${_listed_folder})
  endforeach()
  file(RELATIVE_PATH _listed_here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB _listed_present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_listed_file IN LISTS _listed_present)
    get_filename_component(_listed_folder ${_listed_file} DIRECTORY)
    if(NOT _listed_folder IN_LIST _listed_FOLDERS AND
       NOT _listed_folder IN_LIST _listed_UNLISTED)
      message(FATAL_ERROR "${_listed_here}/${_listed_folder} has a CMakeLists.txt but is not "
        "listed in ${_listed_here}/CMakeLists.txt")
    endif()
  endforeach()
endfunction()
