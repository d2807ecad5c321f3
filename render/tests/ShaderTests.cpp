// The one shader source serves the browser too: every program compiles and links in a
// GLES 3.0 context with the GLES prelude, as it does on the desktop with its own.
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "render/Gl.h"
#include "render/Shaders.h"

namespace ct::render {
namespace {

std::string Build(const char* prelude, const char* vs, const char* fs) {
  auto compile = [&](GLenum type, const char* body, std::string* log) -> GLuint {
    GLuint s = glCreateShader(type);
    const char* parts[2] = {prelude, body};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char text[2048] = {};
      glGetShaderInfoLog(s, sizeof text, nullptr, text);
      *log += text;
      glDeleteShader(s);
      return 0;
    }
    return s;
  };
  std::string log;
  GLuint v = compile(GL_VERTEX_SHADER, vs, &log), f = compile(GL_FRAGMENT_SHADER, fs, &log);
  if (v && f) {
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
      char text[2048] = {};
      glGetProgramInfoLog(p, sizeof text, nullptr, text);
      log += text;
    }
    glDeleteProgram(p);
  }
  if (v) glDeleteShader(v);
  if (f) glDeleteShader(f);
  return log;
}

struct Context {
  GLFWwindow* window = nullptr;
  Context(bool es) {
    if (!glfwInit()) return;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    if (es) {
      glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
      glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
      glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    } else {
      glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
      glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
      glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
      glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    // A virtual display busy with other windows can refuse a context for a moment; a
    // program that does not build is what this test is after, not that.
    // Under a full parallel test run it has taken longer than a second, so allow a few.
    for (int attempt = 0; attempt < 20 && !window; ++attempt) {
      if (attempt > 0) glfwWaitEventsTimeout(0.25);
      window = glfwCreateWindow(64, 64, "shaders", nullptr, nullptr);
    }
    if (window) glfwMakeContextCurrent(window);
  }
  ~Context() {
    if (window) glfwDestroyWindow(window);
    glfwTerminate();
  }
};

TEST(Shaders, EveryProgramBuildsOnGlesAndDesktop) {
  if (const char* d = std::getenv("DISPLAY"); !d || !*d) {
    const char* expect = std::getenv("CTOPS_EXPECT_DISPLAY");
    if (expect && *expect && std::string_view(expect) != "0") GTEST_FAIL() << "a display is expected here";
    GTEST_SKIP() << "no display";
  }
  for (bool es : {true, false}) {
    Context context(es);
    ASSERT_NE(context.window, nullptr) << (es ? "no GLES 3.0 context" : "no GL 3.3 context");
    const char* prelude = es ? shaders::kPreludeEs : shaders::kPreludeDesktop;
    for (const shaders::ProgramSource& p : shaders::Programs())
      EXPECT_EQ(Build(prelude, p.vertex, p.fragment), "") << p.name << (es ? " on GLES 3.0" : " on GL 3.3");
  }
}

}  // namespace
}  // namespace ct::render
