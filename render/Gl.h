// OpenGL 3.3 core entry points. Mesa's libGL exports them directly, so no loader is needed.
#pragma once

#ifdef __EMSCRIPTEN__
// The browser: WebGL 2, which is OpenGL ES 3.0.
#include <GLES3/gl3.h>
inline void glClearDepth(double depth) { glClearDepthf(static_cast<float>(depth)); }
inline void glDepthRange(double nearDepth, double farDepth) {
  glDepthRangef(static_cast<float>(nearDepth), static_cast<float>(farDepth));
}
#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#endif
