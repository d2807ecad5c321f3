# The mission manager's own per-frame work with a crowd of enemy soldiers.
if(TARGET ct_driver)
  add_executable(ct_bench_missions ${CMAKE_CURRENT_LIST_DIR}/MissionBench.cpp)
  target_link_libraries(ct_bench_missions PRIVATE ct_driver benchmark::benchmark)
endif()
