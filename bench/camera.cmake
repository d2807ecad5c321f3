# The player camera's per-frame update: time per update and heap allocations per update.
if(TARGET ct_game_camera)
  add_executable(ct_bench_camera ${CMAKE_CURRENT_LIST_DIR}/CameraBench.cpp)
  target_link_libraries(ct_bench_camera PRIVATE ct_game_camera ct_kit benchmark::benchmark)
endif()
