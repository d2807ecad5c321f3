# The engine core's frame at scale: routines, components without per-frame work, world poses.
add_executable(ct_bench_core ${CMAKE_CURRENT_LIST_DIR}/CoreBench.cpp)
target_link_libraries(ct_bench_core PRIVATE ct_core benchmark::benchmark)
