# Embeds GLSL text files into a target as C++ string constants, generated at build time.
#
#   vyrfx_embed_shaders(TARGET <target> [NAMESPACE <ns>] FILES <file.glsl>... [NAMES <name>...])
#
# Each file becomes one generated .cpp (in the calling folder's build directory) that defines
#
#   namespace <ns> { extern const char* const <name>; const char* const <name> = R"...)..."; }
#
# and is added to <target>. The file is regenerated whenever its .glsl changes. NAMES, when
# given, holds one C++ name per file in the same order; otherwise the name is "k", the file's
# base name in CamelCase (split at '_', '-' and '.'; a trailing ".glsl" dropped) and "Shader":
#   effect/shaders/ghost_main.glsl    -> kGhostMainShader
#   effect/shaders/ghost_capture.glsl -> kGhostCaptureShader
# The consumer declares the constant itself (`extern const char* const kGhostMainShader;` in
# namespace fx). The text is embedded byte for byte, split into several adjacent raw string
# literals of at most a few kilobytes each (at line ends where possible), so compilers with a
# per-literal length limit (MSVC) accept them; the raw-string delimiter is chosen so that it
# does not occur in the text. A file over 60000 bytes is embedded as a byte array instead
# (MSVC limits a whole concatenated literal to 64 KiB).
#
# Use from effect/CMakeLists.txt:
#   vyrfx_embed_shaders(TARGET vyrfx_effect NAMESPACE fx FILES
#       ${CMAKE_CURRENT_SOURCE_DIR}/shaders/ghost_capture.glsl
#       ${CMAKE_CURRENT_SOURCE_DIR}/shaders/ghost_main.glsl)
#
# The same file doubles as the generator script run with `cmake -P` at build time.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED VYRFX_EMBED_IN)
    # ---- generator: VYRFX_EMBED_IN, VYRFX_EMBED_OUT, VYRFX_EMBED_NAME, VYRFX_EMBED_NAMESPACE ----
    cmake_minimum_required(VERSION 3.25)
    file(READ "${VYRFX_EMBED_IN}" _text)

    # A delimiter that cannot close the literal early.
    set(_delim "glsl")
    set(_n 0)
    while(TRUE)
        string(FIND "${_text}" ")${_delim}\"" _hit)
        if(_hit EQUAL -1)
            break()
        endif()
        math(EXPR _n "${_n} + 1")
        set(_delim "glsl${_n}")
    endwhile()

    set(_limit 4000)
    set(_body "")
    string(LENGTH "${_text}" _len)
    if(_len EQUAL 0)
        set(_body "    \"\"")
    endif()
    # MSVC also caps a concatenated literal at 64 KiB: larger texts become a byte array.
    set(_as_bytes FALSE)
    if(_len GREATER 60000)
        set(_as_bytes TRUE)
        file(READ "${VYRFX_EMBED_IN}" _hex HEX)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
        set(_len 0)
    endif()
    while(_len GREATER 0)
        if(_len GREATER _limit)
            string(SUBSTRING "${_text}" 0 ${_limit} _head)
            string(FIND "${_head}" "\n" _nl REVERSE)
            if(_nl GREATER_EQUAL 0)
                math(EXPR _cut "${_nl} + 1")
            else()
                set(_cut ${_limit})
            endif()
        else()
            set(_cut ${_len})
        endif()
        string(SUBSTRING "${_text}" 0 ${_cut} _chunk)
        string(SUBSTRING "${_text}" ${_cut} -1 _text)
        math(EXPR _len "${_len} - ${_cut}")
        if(NOT _body STREQUAL "")
            string(APPEND _body "\n")
        endif()
        string(APPEND _body "    R\"${_delim}(${_chunk})${_delim}\"")
    endwhile()

    set(_open "")
    set(_close "")
    if(NOT VYRFX_EMBED_NAMESPACE STREQUAL "")
        set(_open "namespace ${VYRFX_EMBED_NAMESPACE} {\n")
        set(_close "}  // namespace ${VYRFX_EMBED_NAMESPACE}\n")
    endif()
    get_filename_component(_source_name "${VYRFX_EMBED_IN}" NAME)
    set(_out "// Generated at build time from ${_source_name}; do not edit.\n")
    string(APPEND _out "${_open}")
    string(APPEND _out "extern const char* const ${VYRFX_EMBED_NAME};\n")
    if(_as_bytes)
        string(APPEND _out "static const unsigned char ${VYRFX_EMBED_NAME}Bytes[] = {\n    ${_bytes}0x00};\n")
        string(APPEND _out "const char* const ${VYRFX_EMBED_NAME} =\n")
        string(APPEND _out "    reinterpret_cast<const char*>(${VYRFX_EMBED_NAME}Bytes);\n")
    else()
        string(APPEND _out "const char* const ${VYRFX_EMBED_NAME} =\n${_body};\n")
    endif()
    string(APPEND _out "${_close}")

    # Write only on change so that dependants are not rebuilt needlessly.
    set(_old "")
    if(EXISTS "${VYRFX_EMBED_OUT}")
        file(READ "${VYRFX_EMBED_OUT}" _old)
    endif()
    if(NOT _old STREQUAL _out)
        file(WRITE "${VYRFX_EMBED_OUT}" "${_out}")
    endif()
    return()
endif()

set(_VYRFX_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(vyrfx_embed_shaders)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;NAMESPACE" "FILES;NAMES")
    if(NOT ARG_TARGET)
        message(FATAL_ERROR "vyrfx_embed_shaders: TARGET is required")
    endif()
    if(NOT ARG_FILES)
        message(FATAL_ERROR "vyrfx_embed_shaders: FILES is required")
    endif()
    list(LENGTH ARG_FILES _count)
    if(ARG_NAMES)
        list(LENGTH ARG_NAMES _name_count)
        if(NOT _name_count EQUAL _count)
            message(FATAL_ERROR "vyrfx_embed_shaders: NAMES must give one name per file")
        endif()
    endif()

    set(_outputs "")
    math(EXPR _last "${_count} - 1")
    foreach(_i RANGE ${_last})
        list(GET ARG_FILES ${_i} _file)
        get_filename_component(_abs "${_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        get_filename_component(_base "${_abs}" NAME)
        string(REGEX REPLACE "\\.glsl$" "" _stem "${_base}")

        if(ARG_NAMES)
            list(GET ARG_NAMES ${_i} _name)
        else()
            string(REGEX REPLACE "[-_.]+" ";" _parts "${_stem}")
            set(_name "k")
            foreach(_part IN LISTS _parts)
                if(NOT _part STREQUAL "")
                    string(SUBSTRING "${_part}" 0 1 _first)
                    string(SUBSTRING "${_part}" 1 -1 _rest)
                    string(TOUPPER "${_first}" _first)
                    string(APPEND _name "${_first}${_rest}")
                endif()
            endforeach()
            string(APPEND _name "Shader")
        endif()

        string(MAKE_C_IDENTIFIER "${_stem}" _cstem)
        set(_out "${CMAKE_CURRENT_BINARY_DIR}/embedded_shaders/${_cstem}.glsl.cpp")
        file(RELATIVE_PATH _rel "${PROJECT_SOURCE_DIR}" "${_abs}")
        add_custom_command(
            OUTPUT "${_out}"
            COMMAND "${CMAKE_COMMAND}" "-DVYRFX_EMBED_IN=${_abs}" "-DVYRFX_EMBED_OUT=${_out}"
                    "-DVYRFX_EMBED_NAME=${_name}" "-DVYRFX_EMBED_NAMESPACE=${ARG_NAMESPACE}"
                    -P "${_VYRFX_EMBED_SCRIPT}"
            DEPENDS "${_abs}" "${_VYRFX_EMBED_SCRIPT}"
            COMMENT "Embedding ${_rel} as ${_name}"
            VERBATIM)
        list(APPEND _outputs "${_out}")
    endforeach()

    # The target may live in another folder: a custom target here drives the generation, and
    # the generated files are visible everywhere as generated sources.
    target_sources(${ARG_TARGET} PRIVATE ${_outputs})
    string(MD5 _tag "${CMAKE_CURRENT_SOURCE_DIR};${ARG_FILES}")
    string(SUBSTRING "${_tag}" 0 8 _tag)
    set(_driver "${ARG_TARGET}_shaders_${_tag}")
    add_custom_target(${_driver} DEPENDS ${_outputs})
    add_dependencies(${ARG_TARGET} ${_driver})
endfunction()
