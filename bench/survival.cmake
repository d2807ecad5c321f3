# The survival screen and its wave bookkeeping per frame, and whole arena frames with the largest wave.
if(TARGET ct_driver)
  add_executable(ct_bench_survival ${CMAKE_CURRENT_LIST_DIR}/SurvivalBench.cpp)
  target_link_libraries(ct_bench_survival PRIVATE ct_driver benchmark::benchmark)
endif()
