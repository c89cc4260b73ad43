# The layers of the build: each one library (or the module, a tool, a plug-in) with its files
# listed and the layers below it named. That one record per layer is used twice: the build
# links each layer to the layers it names, and the include check lets each layer include the
# headers of those layers and of the layers below them, nothing else.
#
#   vyrfx_add_layer(<target> <STATIC|OBJECT|MODULE|EXECUTABLE>
#       FILES <file>...            the layer's sources and headers, relative to the calling folder
#       [OTHER_PLATFORM <file>...] files of the layer that this platform does not compile (still
#                                  checked, and still the layer's own)
#       [DEPENDS <layer>...]       the layers it builds on: linked, and (with everything below
#                                  them) the only ones whose headers it may include
#       [LINKS <library>...])      libraries from outside the project (system GL, EGL, PNG, ...)
#
# Every file of a layer is checked before the layer is compiled: an #include "x" (or <x>) that
# names a file of the project must name a file of the layer itself or of a layer it may include;
# otherwise the build stops with the file, the line and the rule. Over the whole tree the folders
# are checked as well: no folder includes a folder that, directly or through others, includes it. A quoted include is looked up
# beside the including file first, then from the project root, as the compiler does.
#
# vyrfx_write_layer_table() (called once, after every folder is added) writes the table to
# <build>/layers.cmake; the CTest test layers.includes runs the check over every layer and also
# finds source files in a layer's folder that no layer lists.
#
# The same file doubles as the check, run with `cmake -P`:
#   cmake -DVYRFX_LAYER_TABLE=<table> [-DVYRFX_LAYERS_TO_CHECK=<layer>;...] [-DSTAMP=<file>]
#         -P cmake/Layers.cmake
# Without VYRFX_LAYERS_TO_CHECK every layer is checked and every layer folder is searched for
# unlisted files.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VYRFX_LAYER_TABLE)
    # ---- the check ----
    cmake_minimum_required(VERSION 3.25)
    include("${VYRFX_LAYER_TABLE}")
    set(_root "${VYRFX_LAYER_ROOT}")

    # Which layer owns each file (root-relative path).
    foreach(_layer IN LISTS VYRFX_LAYERS)
        foreach(_file IN LISTS VYRFX_LAYER_${_layer}_FILES)
            if(DEFINED "_owner_${_file}")
                message(FATAL_ERROR "layers: ${_file} is listed by both "
                                    "${_owner_${_file}} and ${_layer}")
            endif()
            set("_owner_${_file}" ${_layer})
        endforeach()
    endforeach()

    # The layers each layer may include: itself and everything below the layers it names.
    function(_vyrfx_layer_reach layer out)
        set(_reach ${layer})
        set(_todo ${VYRFX_LAYER_${layer}_DEPENDS})
        while(_todo)
            list(POP_FRONT _todo _next)
            if(NOT _next IN_LIST VYRFX_LAYERS)
                message(FATAL_ERROR "layers: ${layer} builds on ${_next}, which is no layer")
            endif()
            if(NOT _next IN_LIST _reach)
                list(APPEND _reach ${_next})
                list(APPEND _todo ${VYRFX_LAYER_${_next}_DEPENDS})
            endif()
        endwhile()
        set(${out} ${_reach} PARENT_SCOPE)
    endfunction()

    set(_check ${VYRFX_LAYERS_TO_CHECK})
    set(_whole_tree FALSE)
    if(NOT _check)
        set(_check ${VYRFX_LAYERS})
        set(_whole_tree TRUE)
    endif()

    # One line per finding; a CMake list would split the lines at their semicolons.
    set(_errors "")
    set(_error_count 0)
    macro(_vyrfx_layer_error)
        string(CONCAT _finding ${ARGN})
        string(APPEND _errors "  ${_finding}\n")
        math(EXPR _error_count "${_error_count} + 1")
    endmacro()
    set(_file_count 0)
    set(_include_count 0)
    foreach(_layer IN LISTS _check)
        if(NOT _layer IN_LIST VYRFX_LAYERS)
            message(FATAL_ERROR "layers: no layer named ${_layer}")
        endif()
        _vyrfx_layer_reach(${_layer} _reach)
        string(REPLACE ";" ", " _reach_text "${_reach}")
        foreach(_file IN LISTS VYRFX_LAYER_${_layer}_FILES)
            math(EXPR _file_count "${_file_count} + 1")
            if(NOT EXISTS "${_root}/${_file}")
                _vyrfx_layer_error("${_file}: listed by ${_layer} but missing")
                continue()
            endif()
            get_filename_component(_dir "${_root}/${_file}" DIRECTORY)
            file(STRINGS "${_root}/${_file}" _lines)
            set(_line_number 0)
            foreach(_line IN LISTS _lines)
                math(EXPR _line_number "${_line_number} + 1")
                if(NOT _line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
                    continue()
                endif()
                set(_form "${CMAKE_MATCH_1}")
                set(_name "${CMAKE_MATCH_2}")
                set(_target "")
                if(_form STREQUAL "\"" AND EXISTS "${_dir}/${_name}")
                    set(_target "${_dir}/${_name}")
                elseif(EXISTS "${_root}/${_name}")
                    set(_target "${_root}/${_name}")
                endif()
                if(_target STREQUAL "")
                    continue()  # a system or third-party header
                endif()
                math(EXPR _include_count "${_include_count} + 1")
                cmake_path(NORMAL_PATH _target)
                file(RELATIVE_PATH _included "${_root}" "${_target}")
                if(NOT DEFINED "_owner_${_included}")
                    _vyrfx_layer_error(
                        "${_file}:${_line_number}: includes ${_included}, which no layer lists")
                    continue()
                endif()
                set(_owner "${_owner_${_included}}")
                # The include between folders, for the folders' own direction below.
                get_filename_component(_from_folder "${_file}" DIRECTORY)
                get_filename_component(_to_folder "${_included}" DIRECTORY)
                if(NOT _from_folder STREQUAL _to_folder)
                    string(MAKE_C_IDENTIFIER "${_from_folder}" _from_id)
                    string(MAKE_C_IDENTIFIER "${_to_folder}" _to_id)
                    if(NOT DEFINED "_folder_edge_${_from_id}__${_to_id}")
                        set("_folder_edge_${_from_id}__${_to_id}"
                            "${_file}:${_line_number} includes ${_included}")
                        list(APPEND "_folder_next_${_from_id}" "${_to_folder}")
                        list(APPEND _include_folders "${_from_folder}" "${_to_folder}")
                    endif()
                endif()
                if(NOT _owner IN_LIST _reach)
                    _vyrfx_layer_error(
                        "${_file}:${_line_number}: includes ${_included} of layer ${_owner}, but "
                        "${_layer} may include only ${_reach_text} "
                        "(${VYRFX_LAYER_${_layer}_DEFINED_IN})")
                endif()
            endforeach()
        endforeach()
    endforeach()

    if(_whole_tree)
        # Source files in a layer's folder that no layer lists would be built by nobody and
        # checked by nobody.
        set(_folders "")
        foreach(_layer IN LISTS VYRFX_LAYERS)
            list(APPEND _folders ${VYRFX_LAYER_${_layer}_FOLDER})
        endforeach()
        list(REMOVE_DUPLICATES _folders)
        foreach(_folder IN LISTS _folders)
            file(GLOB _present RELATIVE "${_root}" "${_root}/${_folder}/*.h"
                 "${_root}/${_folder}/*.hpp" "${_root}/${_folder}/*.c"
                 "${_root}/${_folder}/*.cpp")
            foreach(_file IN LISTS _present)
                if(NOT DEFINED "_owner_${_file}")
                    string(REGEX REPLACE "^\\./" "" _where "${_folder}/CMakeLists.txt")
                    _vyrfx_layer_error("${_file}: in a layer's folder but listed by no layer "
                                       "(list it in ${_where})")
                endif()
            endforeach()
        endforeach()
    endif()

    if(_whole_tree AND _include_folders)
        # The folders keep one direction too: no folder includes a folder that (through others)
        # includes it, as happens when one folder holds a layer below another folder and one
        # above it. Each cycle is reported once, from its first folder in name order.
        list(REMOVE_DUPLICATES _include_folders)
        list(SORT _include_folders)
        set(_reported_cycles "")
        foreach(_start IN LISTS _include_folders)
            string(MAKE_C_IDENTIFIER "${_start}" _start_id)
            # Breadth first from the start's successors, remembering how each folder was reached.
            set(_seen "")
            set(_todo "")
            foreach(_next IN LISTS "_folder_next_${_start_id}")
                string(MAKE_C_IDENTIFIER "${_next}" _next_id)
                set("_came_from_${_next_id}" "${_start}")
                list(APPEND _seen "${_next}")
                list(APPEND _todo "${_next}")
            endforeach()
            while(_todo AND NOT _start IN_LIST _seen)
                list(POP_FRONT _todo _here)
                string(MAKE_C_IDENTIFIER "${_here}" _here_id)
                foreach(_next IN LISTS "_folder_next_${_here_id}")
                    if(NOT _next IN_LIST _seen)
                        string(MAKE_C_IDENTIFIER "${_next}" _next_id)
                        set("_came_from_${_next_id}" "${_here}")
                        list(APPEND _seen "${_next}")
                        list(APPEND _todo "${_next}")
                    endif()
                endforeach()
            endwhile()
            if(NOT _start IN_LIST _seen)
                continue()
            endif()
            # The cycle, walked back from the start to the start.
            set(_cycle "${_start}")
            set(_steps "")
            set(_at "${_start}")
            while(TRUE)
                string(MAKE_C_IDENTIFIER "${_at}" _at_id)
                set(_from "${_came_from_${_at_id}}")
                string(MAKE_C_IDENTIFIER "${_from}" _from_id)
                list(PREPEND _steps "${_folder_edge_${_from_id}__${_at_id}}")
                list(PREPEND _cycle "${_from}")
                set(_at "${_from}")
                if(_at STREQUAL _start)
                    break()
                endif()
            endwhile()
            set(_members "${_cycle}")
            list(REMOVE_DUPLICATES _members)
            list(SORT _members)
            string(REPLACE ";" "," _key "${_members}")
            if(_key IN_LIST _reported_cycles)
                continue()
            endif()
            list(APPEND _reported_cycles "${_key}")
            string(REPLACE ";" "/ -> " _cycle_text "${_cycle}")
            string(REPLACE ";" ", " _steps_text "${_steps}")
            _vyrfx_layer_error("folders include each other: ${_cycle_text}/ (${_steps_text})")
        endforeach()
    endif()

    if(_error_count GREATER 0)
        message(FATAL_ERROR "layers: ${_error_count} include(s) or file(s) against the layers:\n"
                            "${_errors}")
    endif()
    list(LENGTH _check _layer_count)
    message(STATUS "layers: ${_layer_count} layers, ${_file_count} files, "
                   "${_include_count} project includes OK")
    if(DEFINED STAMP)
        file(WRITE "${STAMP}" "")
    endif()
    return()
endif()

set(_VYRFX_LAYERS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
set(_VYRFX_LAYER_TABLE "${PROJECT_BINARY_DIR}/layers.cmake")

function(vyrfx_add_layer target kind)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "FILES;OTHER_PLATFORM;DEPENDS;LINKS")
    if(NOT ARG_FILES)
        message(FATAL_ERROR "vyrfx_add_layer(${target}): no FILES")
    endif()
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "vyrfx_add_layer(${target}): unknown ${ARG_UNPARSED_ARGUMENTS}")
    endif()

    if(kind STREQUAL "EXECUTABLE")
        add_executable(${target} ${ARG_FILES})
        set(_scope PRIVATE)
    elseif(kind STREQUAL "MODULE")
        add_library(${target} MODULE ${ARG_FILES})
        set(_scope PRIVATE)
    elseif(kind STREQUAL "STATIC" OR kind STREQUAL "OBJECT")
        add_library(${target} ${kind} ${ARG_FILES})
        set(_scope PUBLIC)
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    else()
        message(FATAL_ERROR "vyrfx_add_layer(${target}): kind ${kind} is none of "
                            "STATIC, OBJECT, MODULE, EXECUTABLE")
    endif()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    if(ARG_DEPENDS OR ARG_LINKS)
        target_link_libraries(${target} ${_scope} ${ARG_DEPENDS} ${ARG_LINKS})
    endif()
    target_link_libraries(${target} PRIVATE vyrfx_warnings)

    # The record, root-relative, for the table.
    set(_files "")
    foreach(_file IN LISTS ARG_FILES ARG_OTHER_PLATFORM)
        get_filename_component(_abs "${_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_abs}")
        list(APPEND _files "${_rel}")
    endforeach()
    file(RELATIVE_PATH _folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    if(_folder STREQUAL "")
        set(_folder ".")
    endif()
    set_property(GLOBAL APPEND PROPERTY VYRFX_LAYERS ${target})
    set_property(GLOBAL PROPERTY VYRFX_LAYER_${target}_FILES ${_files})
    set_property(GLOBAL PROPERTY VYRFX_LAYER_${target}_DEPENDS ${ARG_DEPENDS})
    set_property(GLOBAL PROPERTY VYRFX_LAYER_${target}_FOLDER ${_folder})

    # The layer's includes are checked before any of its files is compiled, and again whenever
    # one of them or the table changes.
    list(TRANSFORM _files PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE _inputs)
    set(_stamp "${PROJECT_BINARY_DIR}/layers/${target}.checked")
    add_custom_command(
        OUTPUT "${_stamp}"
        COMMAND "${CMAKE_COMMAND}" "-DVYRFX_LAYER_TABLE=${_VYRFX_LAYER_TABLE}"
                "-DVYRFX_LAYERS_TO_CHECK=${target}" "-DSTAMP=${_stamp}"
                -P "${_VYRFX_LAYERS_SCRIPT}"
        DEPENDS ${_inputs} "${_VYRFX_LAYER_TABLE}" "${_VYRFX_LAYERS_SCRIPT}"
        COMMENT "Checking the includes of ${target}"
        VERBATIM)
    add_custom_target(${target}_includes DEPENDS "${_stamp}")
    add_dependencies(${target} ${target}_includes)
endfunction()

# Writes the table of every layer added so far; rewritten only when it changes, so that an
# unchanged configure does not re-run the checks.
function(vyrfx_write_layer_table)
    get_property(_layers GLOBAL PROPERTY VYRFX_LAYERS)
    set(_text "# Written by cmake/Layers.cmake at configure time; do not edit.\n")
    string(APPEND _text "set(VYRFX_LAYER_ROOT \"${PROJECT_SOURCE_DIR}\")\n")
    string(APPEND _text "set(VYRFX_LAYERS \"${_layers}\")\n")
    foreach(_layer IN LISTS _layers)
        get_property(_files GLOBAL PROPERTY VYRFX_LAYER_${_layer}_FILES)
        get_property(_depends GLOBAL PROPERTY VYRFX_LAYER_${_layer}_DEPENDS)
        get_property(_folder GLOBAL PROPERTY VYRFX_LAYER_${_layer}_FOLDER)
        foreach(_dep IN LISTS _depends)
            if(NOT _dep IN_LIST _layers)
                message(FATAL_ERROR "layer ${_layer} builds on ${_dep}, which is no layer")
            endif()
        endforeach()
        string(APPEND _text "set(VYRFX_LAYER_${_layer}_FILES \"${_files}\")\n")
        string(APPEND _text "set(VYRFX_LAYER_${_layer}_DEPENDS \"${_depends}\")\n")
        string(APPEND _text "set(VYRFX_LAYER_${_layer}_FOLDER \"${_folder}\")\n")
        set(_defined_in "${_folder}/CMakeLists.txt")
        if(_folder STREQUAL ".")
            set(_defined_in "CMakeLists.txt")
        endif()
        string(APPEND _text "set(VYRFX_LAYER_${_layer}_DEFINED_IN \"${_defined_in}\")\n")
    endforeach()
    file(WRITE "${_VYRFX_LAYER_TABLE}.new" "${_text}")
    file(COPY_FILE "${_VYRFX_LAYER_TABLE}.new" "${_VYRFX_LAYER_TABLE}" ONLY_IF_DIFFERENT)
    file(REMOVE "${_VYRFX_LAYER_TABLE}.new")
endfunction()
