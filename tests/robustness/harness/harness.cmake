# The robustness harness: an in-process host over plugMain (the module's own export file is
# compiled in, so the loader's test seams reach the very code a host runs), counting and
# fault-injecting GL entry points, host surfaces and the GL state check. Shared by the
# robustness tests and the fuzz targets; included from both, defined once.
if(NOT TARGET vyrfx_robust_harness)
  add_library(vyrfx_robust_harness STATIC
    ${PROJECT_SOURCE_DIR}/tests/robustness/harness/Driver.cpp
    ${PROJECT_SOURCE_DIR}/tests/robustness/harness/GlTracker.cpp
    ${PROJECT_SOURCE_DIR}/ffgl/ModuleExports.cpp)
  target_include_directories(vyrfx_robust_harness PUBLIC ${PROJECT_SOURCE_DIR})
  # The module's registration is an object library: each executable that links the harness
  # links vyrfx_module itself as well, so that the registration's object is in it.
  target_link_libraries(vyrfx_robust_harness PUBLIC vyrfx_module vyrfx_host)
  target_link_libraries(vyrfx_robust_harness PRIVATE vyrfx_warnings)
endif()
