// What the window tests share: a display ($DISPLAY, else an Xvfb of their own), a data folder
// of their own, a game in a window at the fixed step, its pictures, clicks and script lines
// run in it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <stb/stb_image.h>

#include "app/Session.h"
#include "app/Window.h"
#include "render/Render.h"

extern char** environ;

namespace ct::render::testing {

// Made on the first test that needs one; a display already set is used as it is.
class TestDisplay {
 public:
  // Empty when a display is there, else what went wrong.
  static const std::string& Problem() {
    static TestDisplay display;
    return display.problem_;
  }
  // Where the window tests are expected to run (CI, scripts/test), a missing display fails.
  static bool Expected() {
    const char* e = std::getenv("CTOPS_EXPECT_DISPLAY");
    return e && *e && std::string_view(e) != "0";
  }

 private:
  TestDisplay() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) return;
    int fds[2];
    if (pipe(fds) != 0) {
      problem_ = "no pipe for Xvfb";
      return;
    }
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = 0;
      problem_ = "Xvfb is not installed and DISPLAY is not set";
      return;
    }
    std::string number;  // Xvfb writes its display number once it takes connections
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      problem_ = "Xvfb did not start";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~TestDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string problem_;
  pid_t pid_ = 0;
};

#define CT_REQUIRE_DISPLAY()                                                                                  \
  do {                                                                                                        \
    if (const std::string& problem = ::ct::render::testing::TestDisplay::Problem(); !problem.empty()) {      \
      if (::ct::render::testing::TestDisplay::Expected())                                                     \
        GTEST_FAIL() << "a display is expected here, and none can be made: " << problem;                     \
      GTEST_SKIP() << "no display can be made: " << problem;                                                 \
    }                                                                                                         \
  } while (0)

// A folder of its own under the system's temporary one, removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("ctops-window-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Load(const std::filesystem::path& file) {
    int n = 0;
    unsigned char* data = stbi_load(file.string().c_str(), &width, &height, &n, 3);
    if (!data) return false;
    rgb.assign(data, data + static_cast<size_t>(width) * height * 3);
    stbi_image_free(data);
    return true;
  }
  std::array<int, 3> At(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
  // Share of a rectangle's pixels for which `test` holds.
  template <class F>
  float Share(const Rect& r, F test) const {
    int hits = 0, total = 0;
    for (int y = std::max(0, static_cast<int>(r.y)); y < std::min(height, static_cast<int>(r.y + r.height)); ++y)
      for (int x = std::max(0, static_cast<int>(r.x)); x < std::min(width, static_cast<int>(r.x + r.width)); ++x, ++total)
        if (test(At(x, y))) ++hits;
    return total ? static_cast<float>(hits) / total : 0;
  }
  // Share of a rectangle's pixels within `tolerance` of a colour in every channel.
  float Share(const Rect& r, std::array<int, 3> colour, int tolerance) const {
    return Share(r, [&](std::array<int, 3> c) {
      return std::abs(c[0] - colour[0]) <= tolerance && std::abs(c[1] - colour[1]) <= tolerance &&
             std::abs(c[2] - colour[2]) <= tolerance;
    });
  }
  // Distinct colours, coarsely binned: a blank or single-colour frame has one or two.
  size_t Colours() const {
    std::set<int> bins;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) bins.insert((rgb[i] >> 3) << 10 | (rgb[i + 1] >> 3) << 5 | rgb[i + 2] >> 3);
    return bins.size();
  }
};

inline bool Whiteish(std::array<int, 3> c) { return std::min({c[0], c[1], c[2]}) > 215; }
inline bool Reddish(std::array<int, 3> c) { return c[0] > 150 && c[0] > c[1] * 2 && c[0] > c[2] * 2; }
inline bool Amberish(std::array<int, 3> c) { return c[0] > 200 && c[1] > 120 && c[1] < 215 && c[2] < 90; }
inline bool Yellowish(std::array<int, 3> c) { return c[0] > 200 && c[1] > 170 && c[2] < 110; }

// A game in a window with a fixed step, as fast as the machine allows, in a data folder of
// its own.
struct WindowedGame {
  TempDir dir;
  std::unique_ptr<app::Session> session;
  std::unique_ptr<app::WindowFrontEnd> window;

  explicit WindowedGame(int width = 1280, int height = 720) {
    app::SessionOptions options;
    options.dataDir = dir.path;
    std::string error;
    session = app::Session::Create(options, &error);
    EXPECT_TRUE(session) << error;
    app::WindowFrontEndOptions wo;
    wo.window.width = width;
    wo.window.height = height;
    wo.paced = false;
    if (session) window = app::WindowFrontEnd::Create(*session, wo, &error);
    EXPECT_TRUE(window) << error;
  }
  ~WindowedGame() {
    window.reset();  // before the folder goes
    session.reset();
  }
  World& GetWorld() { return session->GetWorld(); }
  const HudDrawn& Hud() const { return window->Renderer().LastHud(); }
  // Draws the state as it is and reads the picture back.
  Shot Shoot(const std::string& name = "shot.png") {
    Shot shot;
    std::string error;
    const auto file = dir.path / name;
    EXPECT_TRUE(window->Screenshot(file, &error)) << error;
    EXPECT_TRUE(shot.Load(file)) << file;
    if (const char* keep = std::getenv("CTOPS_KEEP_PICTURES"))  // for a look at it
      std::filesystem::copy_file(file, std::filesystem::path(keep) / name, std::filesystem::copy_options::overwrite_existing);
    return shot;
  }
  // A left click at a window point: the press and the release.
  void Click(Vec2 windowPos) {
    window->OnCursor(windowPos);
    window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, true, windowPos);
    window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, false, windowPos);
  }
  // Script lines as the driver runs them (the player's moves, test aids, `ad` answers).
  ::testing::AssertionResult Run(const std::string& text) {
    app::ScriptError err;
    auto lines = app::ParseScript(text, "test.txt", &err);
    if (!lines) return ::testing::AssertionFailure() << err.message;
    std::ostringstream dumps;
    if (!app::RunScript(*session, *lines, "test.txt", dumps, &err, window->ScriptHook()))
      return ::testing::AssertionFailure() << err.message;
    return ::testing::AssertionSuccess();
  }
};

}  // namespace ct::render::testing
