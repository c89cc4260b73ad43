# vyrfx_drum_loop: drum loops made in the test with their exact kick times
# (tests/support/DrumLoop.h), for the beat follower's tests, the renderer's and the benchmarks.
# Shared by the test suite and the benchmarks; included from both, defined once.
if(NOT TARGET vyrfx_drum_loop)
  add_library(vyrfx_drum_loop STATIC ${PROJECT_SOURCE_DIR}/tests/support/DrumLoop.cpp)
  target_include_directories(vyrfx_drum_loop PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vyrfx_drum_loop PRIVATE vyrfx_warnings)
endif()
