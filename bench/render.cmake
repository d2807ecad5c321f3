# The window renderer's frame time on a real mission (needs a display: run under xvfb-run).
if(TARGET ct_render AND TARGET ct_driver)
  find_package(OpenGL REQUIRED)
  add_executable(ct_bench_render ${CMAKE_CURRENT_LIST_DIR}/RenderBench.cpp)
  target_link_libraries(ct_bench_render PRIVATE ct_driver ct_render OpenGL::GL benchmark::benchmark)
endif()
