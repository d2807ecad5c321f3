// Stand-ins for the outside services (analytics, ad networks). Each sits behind a narrow
// interface shaped like the role the game needs, so a real SDK can replace it.
//
// Their behaviour comes from ServiceSettings (the --services JSON file; see README).
// Threads: everything here is called on the frame thread unless a method says otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ct::services {

struct ServiceSettings {
  bool analyticsAvailable = true;  // false: every analytics call fails with an error
  nlohmann::json raw = nlohmann::json::object();  // the whole file, for the ad stand-ins

  // Parses the settings text. On a bad file returns false with `error` naming the file,
  // the place and the problem; `out` is left at defaults.
  static bool Parse(std::string_view text, std::string_view fileName, ServiceSettings* out, std::string* error);
  static bool Load(const std::filesystem::path& file, ServiceSettings* out, std::string* error);
};

// The analytics service. LogEvent appends one JSON line {"time": ISO-8601 UTC, "event": name}
// to analytics.jsonl in the data folder; it throws std::runtime_error when the service is
// unavailable (callers catch and log, the way the game expects of the real one).
class Analytics {
 public:
  Analytics(std::filesystem::path file, bool available);

  void LogEvent(std::string_view name);
  void SetAvailable(bool available) { available_ = available; }
  bool IsAvailable() const { return available_; }
  const std::vector<std::string>& Events() const { return events_; }  // sent, in order
  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
  bool available_;
  std::vector<std::string> events_;
};

// What the viewer does with a shown ad (the headless driver's "ad" line sets it).
enum class ViewerAction { Finish, Skip, Fail, Close };
bool ParseViewerAction(std::string_view text, ViewerAction* out);
const char* ViewerActionName(ViewerAction action);

// Records every ad request that reaches the networks and what is on screen because of it.
// The ad-network stand-ins replace the recording with real behaviour; the record stays so
// dumps and tests can see what was asked for.
class AdRecorder {
 public:
  void Request(std::string_view what) { requests_.emplace_back(what); }
  const std::vector<std::string>& Requests() const { return requests_; }
  bool bannerVisible = false;
  bool rectVisible = false;
  std::vector<std::string> shown;  // full-screen ads shown, e.g. "interstitial", "rewarded"

  // The action for the ad on show or the next one; it applies once, then the default
  // (watch to the end) is back.
  void SetViewerAction(ViewerAction action) { pending_ = action; }
  ViewerAction TakeViewerAction() {
    ViewerAction a = pending_;
    pending_ = ViewerAction::Finish;
    return a;
  }

 private:
  std::vector<std::string> requests_;
  ViewerAction pending_ = ViewerAction::Finish;
};

}  // namespace ct::services
