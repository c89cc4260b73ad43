# vyrfx_add_fake_module(<target> <kind> <folder>): the stand-in FFGL module
# (tests/support/FakeModule.cpp) built as the loadable module <folder>/<target>.so answering
# plugMain as <kind>: refusing, source, two_inputs, ffgl1, no_info, reversed_range,
# empty_option or copy (FakeModule.cpp says what each does). Shared by the test suite and the
# benchmarks; included from both, defined once.
if(NOT COMMAND vyrfx_add_fake_module)
  function(vyrfx_add_fake_module target kind folder)
    set(_kinds refusing source two_inputs ffgl1 no_info reversed_range empty_option copy)
    list(FIND _kinds ${kind} _number)
    if(_number LESS 0)
      message(FATAL_ERROR "vyrfx_add_fake_module(${target}): no fake module kind '${kind}'")
    endif()
    add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/tests/support/FakeModule.cpp)
    target_compile_definitions(${target} PRIVATE FAKE_KIND=${_number})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE vyrfx_warnings)
    if(kind STREQUAL "copy")
      target_link_libraries(${target} PRIVATE OpenGL::GL)
    endif()
    set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${folder})
  endfunction()
endif()
