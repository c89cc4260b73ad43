# vyrfx_allocation_counter: the replaced global operator new and delete that count every
# allocation and the live heap (tests/support/AllocationCounter.h). An object library, so that
# every executable that links it has the replacement, and only those. Shared by the test suite
# and the benchmarks; included from both, defined once.
if(NOT TARGET vyrfx_allocation_counter)
  add_library(vyrfx_allocation_counter OBJECT
    ${PROJECT_SOURCE_DIR}/tests/support/AllocationCounter.cpp)
  target_include_directories(vyrfx_allocation_counter PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vyrfx_allocation_counter PRIVATE vyrfx_warnings)
endif()
