# What the look's effects cost a drawn frame (needs a display).
if(TARGET ct_render AND TARGET ct_window)
  find_package(OpenGL REQUIRED)
  add_executable(ct_bench_effects ${CMAKE_CURRENT_LIST_DIR}/EffectsBench.cpp)
  target_link_libraries(ct_bench_effects PRIVATE ct_window ct_render OpenGL::GL benchmark::benchmark)
endif()
