# A crowded mission's frame and the window's scene collection of it (no display needed).
if(TARGET ct_render AND TARGET ct_driver)
  add_executable(ct_bench_frame ${CMAKE_CURRENT_LIST_DIR}/FrameBench.cpp)
  target_link_libraries(ct_bench_frame PRIVATE ct_driver ct_render benchmark::benchmark)
endif()
