/*
 * Implements the world's Application service: vetting, recording and opening web addresses, and
 * clamping the graphics quality level. OpenURL checks an address, logs and records it, then calls
 * the installed opener, which can be OpenWithDesktop. That function checks again because it is
 * static and can be called directly, then opens a browser tab or starts a child process.
 */
#include "engine/app/App.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

#include <cctype>

#include <fmt/format.h>

namespace ct {

namespace {

// Only `s` is lowered, so the prefix must already be lower case. The unsigned cast matters because
// tolower is undefined for negative char values.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Keeps a refused address readable in the log: control characters become '?' and very long
// input is cut.
std::string Printable(std::string_view url) {
  constexpr size_t kMax = 200;
  std::string out;
  for (char c : url.substr(0, kMax)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (url.size() > kMax) out += "...";
  return out;
}

}  // namespace

const char* ScreenOrientationName(ScreenOrientation o) {
  switch (o) {
    case ScreenOrientation::Portrait: return "Portrait";
    case ScreenOrientation::PortraitUpsideDown: return "PortraitUpsideDown";
    case ScreenOrientation::LandscapeLeft: return "LandscapeLeft";
    case ScreenOrientation::LandscapeRight: return "LandscapeRight";
    case ScreenOrientation::AutoRotation: return "AutoRotation";
  }
  return "?";
}

Application& Application::Of(World& world) {
  // A second call for the same world finds the stored service, so recorded addresses and settings
  // are shared by its callers.
  if (Application* existing = world.Service<Application>()) return *existing;
  return world.SetService(std::make_unique<Application>(world));
}

bool Application::IsOpenableUrl(std::string_view url) {
  size_t schemeLength = 0;
  if (StartsWithNoCase(url, "https://"))
    schemeLength = 8;
  else if (StartsWithNoCase(url, "http://"))
    schemeLength = 7;
  else
    return false;
  if (url.size() == schemeLength) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

bool Application::OpenURL(std::string_view url) {
  Log& log = world_->GetLog();
  if (!IsOpenableUrl(url)) {
    log.Warning(fmt::format("Refusing to open URL '{}': only http:// and https:// web addresses are opened",
                            Printable(url)));
    return false;
  }
  std::string u(url);
  log.Info(fmt::format("Opening URL: {}", u));
  // At 512 entries the oldest 51 go, leaving 461 before the new one is added, so the costly shift
  // happens once in 51 calls.
  if (openedUrls_.size() >= kMaxRecorded)  // the oldest tenth goes at once, not one a call
    openedUrls_.erase(openedUrls_.begin(), openedUrls_.begin() + kMaxRecorded / 10);
  // Recorded before the opener runs, so an address stays listed even when opening it fails.
  openedUrls_.push_back(u);
  // Without an opener, as in headless runs, an accepted address counts as success.
  if (!opener_) return true;
  bool opened = false;
  try {
    opened = opener_(u);
  } catch (const std::exception& e) {
    log.Error(fmt::format("Opening URL '{}' failed: {}", u, e.what()));
    return false;
  }
  if (!opened) log.Warning(fmt::format("Could not open URL '{}'", u));
  return opened;
}

bool Application::OpenWithDesktop(const std::string& url) {
  // The address reaches the opener as one argument: nothing in it is ever read by a shell.
  if (!IsOpenableUrl(url)) return false;
#ifdef __EMSCRIPTEN__
  // In the browser: a new tab, which learns nothing of the game's page.
  return EM_ASM_INT({ return window.open(UTF8ToString($0), '_blank', 'noopener') !== undefined ? 1 : 0; }, url.c_str());
#endif
  std::string program = "xdg-open";
  // The argument list must end in a null pointer. The strings it points to live until the spawn
  // call has returned.
  std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output and error to /dev/null, keeping its messages out of the
  // game's own output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number directly. Success means the child was started, not that a
  // page appeared.
  if (rc != 0) return false;
  // Reap it in the background so no zombie is left; the opener returns quickly.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

void Application::SetQualityLevel(int level) { qualityLevel_ = Clamp(level, 0, kQualityLevelCount - 1); }

const char* Application::QualityLevelName(int level) {
  static constexpr const char* kNames[kQualityLevelCount] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
  // Clamped before indexing, so -1 gives "Very Low" and 9 gives "Ultra".
  return kNames[Clamp(level, 0, kQualityLevelCount - 1)];
}

}  // namespace ct
