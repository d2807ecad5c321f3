// The GLFW window and the PNG screenshots.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <fmt/format.h>

#include "render/Gl.h"
#include "render/Render.h"

namespace ct::render {

namespace {

std::string gLastGlfwError;
void OnGlfwError(int, const char* text) { gLastGlfwError = text ? text : "unknown error"; }

#ifndef __EMSCRIPTEN__
// Mesa's rasterisers on the CPU: there every sample of a multisampled pixel is paid in full.
bool SoftwareRenderer() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!name) return false;
  const std::string_view n(name);
  return n.find("llvmpipe") != n.npos || n.find("softpipe") != n.npos || n.find("Software Rasterizer") != n.npos;
}
#endif

}  // namespace

std::unique_ptr<GlWindow> GlWindow::Open(const WindowOptions& options, std::string* error) {
  glfwSetErrorCallback(OnGlfwError);
  gLastGlfwError.clear();
#ifndef __EMSCRIPTEN__
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    *error = "no display to open a window on (DISPLAY is not set); run with --headless";
    return nullptr;
  }
#endif
  if (!glfwInit()) {
    *error = fmt::format("no display to open a window on ({}); run with --headless", gLastGlfwError);
    return nullptr;
  }
#ifdef __EMSCRIPTEN__
  // The page's canvas with WebGL 2 (the link asks for nothing less).
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
#else
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
#endif
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
  // Opens the window with that many samples, its context current; null (error said, GLFW
  // ended) when the server refuses.
  auto open = [&](int samples, bool last) -> GLFWwindow* {
    glfwWindowHint(GLFW_SAMPLES, samples);
    GLFWwindow* made = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (made) {
      glfwMakeContextCurrent(made);
    } else if (last) {
      *error = fmt::format("cannot open an OpenGL 3.3 window ({}); run with --headless", gLastGlfwError);
      glfwTerminate();
    }
    return made;
  };
  // Some servers offer no multisampled visual; try once without.
  GLFWwindow* w = open(4, false);
  if (!w) w = open(0, true);
  if (!w) return nullptr;
#ifndef __EMSCRIPTEN__
  // A software renderer gets a single-sampled window: its samples cost more than the rest of
  // the frame together, and its multisampled window reads back (screenshots) unsmoothed anyway.
  if (SoftwareRenderer()) {
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    if (samples > 0) {
      glfwMakeContextCurrent(nullptr);
      glfwDestroyWindow(w);
      w = open(0, true);
      if (!w) return nullptr;
    }
  }
#endif
  glfwSwapInterval(options.vsync ? 1 : 0);
  std::unique_ptr<GlWindow> win(new GlWindow());
  win->window_ = w;
  return win;
}

GlWindow::~GlWindow() {
  if (window_) glfwDestroyWindow(window_);
  // Shuts down GLFW for the whole process, so any other open window would go too.
  glfwTerminate();
}

// In pixels, the unit for viewports and ReadFramebuffer; WindowSize is in screen coordinates,
// which can differ on scaled displays.
Vec2 GlWindow::FramebufferSize() const {
  int w = 0, h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

Vec2 GlWindow::WindowSize() const {
  int w = 0, h = 0;
  glfwGetWindowSize(window_, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

bool GlWindow::ShouldClose() const { return glfwWindowShouldClose(window_); }
void GlWindow::Swap() { glfwSwapBuffers(window_); }
void GlWindow::PollEvents() { glfwPollEvents(); }

void GlWindow::SetCursorLocked(bool locked) {
  if (locked == cursorLocked_) return;
  cursorLocked_ = locked;
  glfwSetInputMode(window_, GLFW_CURSOR, locked ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
#ifdef GLFW_RAW_MOUSE_MOTION  // not in the browser's GLFW
  if (locked && glfwRawMouseMotionSupported()) glfwSetInputMode(window_, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
#endif
}

// Reads from the framebuffer bound for reading, so the right context must be current. The result
// is RGBA with the top row first.
void ReadFramebuffer(int width, int height, std::vector<uint8_t>& rgba) {
  rgba.resize(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL's first row is the bottom one.
  const size_t stride = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> row(stride);
  // Swaps rows from the outside in: with height 5, rows 0 and 4, then 1 and 3; the middle row
  // stays.
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* a = rgba.data() + y * stride;
    uint8_t* b = rgba.data() + (height - 1 - y) * stride;
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // a screenshot is opaque
}

bool WritePng(const std::filesystem::path& file, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error) {
  // Widening before multiplying keeps a large picture's byte count from overflowing int.
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) {
    *error = fmt::format("screenshot {}: no picture to write", file.string());
    return false;
  }
  if (file.has_parent_path()) {
    std::error_code ec;
    // The error code is not examined: if the folder is still missing, the write below fails and
    // reports it.
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  if (!stbi_write_png(file.string().c_str(), width, height, 4, rgba.data(), width * 4)) {
    *error = fmt::format("screenshot {}: cannot be written", file.string());
    return false;
  }
  return true;
}

}  // namespace ct::render
