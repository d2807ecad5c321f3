# Mission loading: the bake of every real level, and the loading screen's frame times.
add_executable(ct_bench_mission_load ${CMAKE_CURRENT_LIST_DIR}/MissionLoadBench.cpp)
target_link_libraries(ct_bench_mission_load PRIVATE ct_driver benchmark::benchmark)
