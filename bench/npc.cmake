# NPCs in a real mission scene at 30, 100 and 1000, beside the bare path queries and casts.
find_package(Bullet REQUIRED MODULE)
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
find_library(DETOUR_LIBRARY Detour REQUIRED)

add_executable(ct_bench_npc ${CMAKE_CURRENT_LIST_DIR}/NpcBench.cpp)
target_include_directories(ct_bench_npc SYSTEM PRIVATE ${BULLET_INCLUDE_DIRS} ${RECAST_INCLUDE_DIR})
target_link_libraries(ct_bench_npc PRIVATE ct_driver ${DETOUR_LIBRARY}
                      ${BULLET_COLLISION_LIBRARY} ${BULLET_MATH_LIBRARY} benchmark::benchmark)
target_link_options(ct_bench_npc PRIVATE -rdynamic)  # names in the allocation traces
