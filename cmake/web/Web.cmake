# The browser build (emscripten): included by the top-level CMakeLists when EMSCRIPTEN is set.
# scripts/web passes the libraries' prefixes (built from Debian's sources, cached outside the
# checkout) as CTOPS_WEB_ROOTS and the header-only libraries' folder as CTOPS_WEB_HEADERS.
set(CTOPS_WEB_ROOTS "" CACHE STRING "Prefixes of the browser builds of the libraries (scripts/web)")
set(CTOPS_WEB_HEADERS "" CACHE PATH "Folder of the header-only libraries' headers (scripts/web)")
list(APPEND CMAKE_FIND_ROOT_PATH ${CTOPS_WEB_ROOTS})
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(glfw3_DIR ${CMAKE_CURRENT_LIST_DIR})

# Coroutines under their C++20 names; exceptions as the browser's own (the game catches a
# failing load job or a bad file); no threads: the page has one.
include_directories(SYSTEM ${CMAKE_CURRENT_LIST_DIR}/include ${CTOPS_WEB_HEADERS})
add_compile_options(-fwasm-exceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fwasm-exceptions)

if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
endif()
