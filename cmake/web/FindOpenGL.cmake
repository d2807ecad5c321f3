# The browser build: WebGL 2 through emscripten's GL library (linked by the page's flags).
if(NOT TARGET OpenGL::GL)
  add_library(OpenGL::GL INTERFACE IMPORTED)
endif()
set(OPENGL_FOUND TRUE)
set(OpenGL_FOUND TRUE)
