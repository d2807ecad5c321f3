// CT Ops application and screen: opening web pages, quitting, the package identifier, the
// graphics quality level, the screen size and orientation, and the target frame rate.
//
// Reaching it
//   Application& app = Application::Of(GetWorld());  // created on first use, owned by the World
//
// The window front end installs a URL opener and reads quitRequested, the quality level, the
// screen fields and targetFrameRate; headless runs just record what the game asked for.
// Nothing here runs per frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Core.h"

namespace ct {

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };
const char* ScreenOrientationName(ScreenOrientation orientation);

class Application {
 public:
  static constexpr int kQualityLevelCount = 6;  // 0 "Very Low" .. 5 "Ultra"
  static constexpr int kDefaultQualityLevel = 3;

  // The world's Application, created on first use.
  static Application& Of(World& world);
  explicit Application(World& world) : world_(&world) {}  // use Of()

  // Opens a web page. Only http:// and https:// addresses (any letter case) with something
  // after the scheme and no spaces or control characters are accepted: they are logged as
  // "Opening URL: <url>", recorded in OpenedUrls() and passed to the opener if one is set.
  // Anything else is refused with a warning and not recorded. Returns false when refused or
  // when the opener reports a failure.
  bool OpenURL(std::string_view url);
  // The newest kMaxRecorded addresses opened, oldest first (a long session keeps no more).
  static constexpr size_t kMaxRecorded = 512;
  const std::vector<std::string>& OpenedUrls() const { return openedUrls_; }
  // Set by the window front end; returns whether the page was opened.
  void SetUrlOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }
  static bool IsOpenableUrl(std::string_view url);
  // The desktop's opener: runs `xdg-open URL` as an argument vector (no shell), detached;
  // false when it cannot be started. The window front end installs it with SetUrlOpener.
  static bool OpenWithDesktop(const std::string& url);

  void Quit() { quitRequested = true; }
  bool quitRequested = false;

  std::string packageIdentifier = "com.ctops.game";

  int QualityLevel() const { return qualityLevel_; }
  void SetQualityLevel(int level);  // clamped to 0..5
  static const char* QualityLevelName(int level);  // clamped like SetQualityLevel
  std::string_view QualityLevelName() const { return QualityLevelName(qualityLevel_); }

  int screenWidth = 1280;
  int screenHeight = 720;
  ScreenOrientation orientation = ScreenOrientation::LandscapeLeft;
  int targetFrameRate = 60;

 private:
  World* world_;
  std::function<bool(const std::string&)> opener_;
  std::vector<std::string> openedUrls_;
  int qualityLevel_ = kDefaultQualityLevel;
};

}  // namespace ct
