# What the HUD's feedback costs a drawn mission frame (needs a display: run under xvfb-run).
if(TARGET ct_render AND TARGET ct_window)
  find_package(OpenGL REQUIRED)
  add_executable(ct_bench_hud ${CMAKE_CURRENT_LIST_DIR}/HudBench.cpp)
  target_link_libraries(ct_bench_hud PRIVATE ct_window ct_render OpenGL::GL benchmark::benchmark)
endif()
