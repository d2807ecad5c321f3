# Collision queries, navigation bake, agents; compared with the bare libraries in the same run.
find_package(Bullet REQUIRED MODULE)
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
find_library(DETOUR_LIBRARY Detour REQUIRED)
find_library(DETOUR_CROWD_LIBRARY DetourCrowd REQUIRED)

add_executable(ct_bench_physics_nav ${CMAKE_CURRENT_LIST_DIR}/PhysicsNavBench.cpp)
target_include_directories(ct_bench_physics_nav SYSTEM PRIVATE ${BULLET_INCLUDE_DIRS} ${RECAST_INCLUDE_DIR})
target_link_libraries(ct_bench_physics_nav PRIVATE ct_nav ct_physics
                      ${DETOUR_CROWD_LIBRARY} ${DETOUR_LIBRARY}
                      ${BULLET_COLLISION_LIBRARY} ${BULLET_MATH_LIBRARY} benchmark::benchmark)
