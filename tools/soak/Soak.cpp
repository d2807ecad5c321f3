// ct_soak: hours of simulated play, headless at the fixed step, as fast as the machine runs
// it, with seeded random inputs on every scene; it fails on a crash, on any error line in the
// game's log and on memory that keeps growing. See docs/soak.md.
//
//   ct_soak [--hours H] [--seed S] [--data-dir DIR] [--sample-minutes M] [--warmup-minutes W]
//           [--growth-mb MB]
//
// The play alternates, each turn chosen at random and each ending back at the main menu:
//   - the bot (app/Bot.h) plays a level of either map that the record has open, or the arena;
//   - a random player: for 20 s to 3 min of game time it taps what is on screen (the topmost
//     shown button or slider under the point a finger would touch), moves the stick and the
//     look, holds the touch buttons the screen offers and presses keys, wherever that leads:
//     the menu's panels, the shop, the mission map, both maps' levels, the arena.
// The one button it never taps is the exit dialogue's Yes, which ends the game.
// Resident memory is sampled every few minutes of game time; after the warm-up (every scene
// seen once, the bot's first runs made) it may not grow by more than the bound.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/Bot.h"
#include "app/Session.h"
#include "content/Controls.h"
#include "engine/input/Input.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/UI.h"
#include "game/common/Common.h"
#include "game/common/GamePrefs.h"
#include "kit/Kit.h"
#include "services/Services.h"

namespace fs = std::filesystem;
using namespace ct;

namespace {

struct Options {
  double hours = 1;
  uint64_t seed = 1;
  fs::path dataDir;
  double sampleMinutes = 5;
  double warmupMinutes = 10;
  double growthMb = 4;
};

// Resident memory now and at its peak, from the kernel's books of this process.
struct Memory {
  double residentMb = 0;
  double peakMb = 0;
};

Memory ReadMemory() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    long kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) m.residentMb = static_cast<double>(kb) / 1024;
    if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kb) == 1) m.peakMb = static_cast<double>(kb) / 1024;
  }
  return m;
}

class Soak {
 public:
  Soak(app::Session& session, const Options& o) : s_(session), o_(o), rng_(o.seed) {}

  int Run() {
    const double end = o_.hours * 3600;
    const auto wallStart = std::chrono::steady_clock::now();
    Advance(4);  // the splash, then the main menu
    nextSample_ = 0;
    while (Now() < end && failures_.empty() && !app::StopSignal()) {
      if (!GoHome()) break;
      if (Chance(0.4)) BotTurn(end);
      else RandomTurn(std::min(end, Now() + Real(20, 180)));
      ++turns_;
    }
    Sample(true);
    const bool stopped = app::StopSignal() != 0;
    // An hour reaches every scene and the menu's panels; a shorter run may not.
    if (o_.hours >= 0.5 && failures_.empty() && !stopped) {
      for (const char* scene : {game::kSceneMainMenu, game::kSceneAztec, game::kSceneItaly, game::kSceneSurvival})
        if (!sceneFrames_.count(scene)) failures_.push_back(fmt::format("the play never reached {}", scene));
      for (const char* panel : {"weaponSelectionPanel", "settingPanel", "missionSelectionPanel", "pausePanel"})
        if (!panelsSeen_.count(panel)) failures_.push_back(fmt::format("nothing was tapped on {}", panel));
    }
    if (std::getenv("CTOPS_SOAK_SIZES")) {
      auto d = s_.Dump();
      for (auto& [k, v] : d.items()) std::printf("size %s %zu\n", k.c_str(), v.dump().size());
      for (auto& [k, v] : d["ads"].items()) std::printf("size ads.%s %zu\n", k.c_str(), v.dump().size());
      for (auto& [k, v] : d["services"].items()) std::printf("size services.%s %zu\n", k.c_str(), v.dump().size());
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    std::printf("soak: %.3f h of game time, %lld frames, %.0f s of wall time, %ld turns (%ld bot runs, %ld won)\n",
                Now() / 3600, static_cast<long long>(W().GetTime().frameCount), wall, turns_, botRuns_, botWins_);
    std::string scenes;
    for (auto& [name, frames] : sceneFrames_) scenes += fmt::format(" {} {}", name, frames);
    std::printf("soak: frames per scene:%s\n", scenes.c_str());
    std::string panels;
    for (auto& [name, n] : panelsSeen_) panels += fmt::format(" {} {}", name, n);
    std::printf("soak: taps per panel:%s\n", panels.c_str());
    std::printf("soak: log: %zu lines, %ld warnings, %ld errors\n", logSeen_, warnings_, errors_);
    for (auto& [minute, mem] : samples_)
      std::printf("soak: memory at %6.1f min of game time: resident %.1f MB, peak %.1f MB\n", minute, mem.residentMb,
                  mem.peakMb);
    if (warm_.residentMb > 0)
      std::printf("soak: after the warm-up: resident %.1f MB, peak %.1f MB; at the end: resident %.1f MB, peak %.1f "
                  "MB (bound +%.0f MB)\n",
                  warm_.residentMb, warm_.peakMb, last_.residentMb, last_.peakMb, o_.growthMb);
    if (samples_.size() > 1)
      std::printf("soak: peak resident memory: %.1f MB at the start (%.1f min), %.1f MB at the end\n",
                  samples_[1].second.peakMb, samples_[1].first, last_.peakMb);
    for (const std::string& f : failures_) std::printf("soak: FAULT: %s\n", f.c_str());
    if (stopped) {
      std::printf("soak: stopped by a signal at %.3f h of game time\n", Now() / 3600);
      return 128 + app::StopSignal();
    }
    if (failures_.empty()) std::printf("soak: passed\n");
    return failures_.empty() ? 0 : 1;
  }

 private:
  World& W() { return s_.GetWorld(); }
  Input& In() { return Input::Of(W()); }
  double Now() { return W().GetTime().unscaledTime; }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string Scene() { return W().ActiveSceneName(); }

  bool Shown(const char* name) {
    GameObject* g = W().FindObject(name);
    return g && g->ActiveInHierarchy();
  }

  // One frame, with the checks that follow every frame.
  void Frame() {
    s_.Frames(1);
    ++sceneFrames_[Scene()];
    AnswerAd();
    if ((W().GetTime().frameCount & 255) == 0) ReadLog();
    if (Now() >= nextSample_) Sample(false);
  }

  void Advance(double seconds) {
    const double until = Now() + seconds;
    while (Now() < until && failures_.empty() && !s_.QuitRequested()) Frame();
  }

  // A full-screen ad on show: closed, or watched when it is a rewarded one.
  void AnswerAd() {
    auto* hub = W().Service<services::OutsideServices>();
    if (!hub || !hub->OnScreen().fullScreen.onShow) return;
    hub->AnswerShownAd(hub->OnScreen().fullScreen.Rewarded() ? services::ViewerAction::Finish
                                                              : services::ViewerAction::Close);
  }

  // New log lines since the last look; an error is a fault.
  void ReadLog() {
    const Log& log = W().GetLog();
    const size_t total = log.Dropped() + log.Entries().size();
    if (total == logSeen_) return;
    const size_t fresh = std::min(total - logSeen_, log.Entries().size());
    for (size_t i = log.Entries().size() - fresh; i < log.Entries().size(); ++i) {
      const LogEntry& e = log.Entries()[i];
      if (e.level == LogLevel::Warning) ++warnings_;
      if (e.level == LogLevel::Error) {
        ++errors_;
        if (errors_ <= 10)
          failures_.push_back(fmt::format("error in the log at frame {} ({}): {}", e.frame, Scene(), e.text));
      }
    }
    logSeen_ = total;
  }

  void Sample(bool final) {
    const double minute = Now() / 60;
    Memory m = ReadMemory();
    samples_.push_back({minute, m});
    last_ = m;
    nextSample_ = Now() + o_.sampleMinutes * 60;
    if (warm_.residentMb == 0 && minute >= o_.warmupMinutes) warm_ = m;
    if (warm_.residentMb > 0 && m.residentMb > warm_.residentMb + o_.growthMb)
      failures_.push_back(fmt::format("resident memory grew from {:.1f} MB after the warm-up to {:.1f} MB at {:.1f} min",
                                      warm_.residentMb, m.residentMb, minute));
    if (final) ReadLog();
  }

  void ReleaseInputs() {
    for (auto axis : {kAxisHorizontal, kAxisVertical, kAxisMouseX, kAxisMouseY, kAxisMouseScrollWheel})
      In().SetAxis(axis, 0);
    for (std::string_view b : content::kTouchButtons) In().SetButtonHeld(b, false);
  }

  // What a finger can tap now: shown, interactable controls that are topmost at their middle.
  template <class T>
  std::vector<T*> Tappable() {
    std::vector<T*> out;
    for (T* w : W().FindAll<T>()) {
      if (!w->IsActiveAndEnabled() || !w->interactable) continue;
      if (HitTest(W(), w->rect.Center()) != w) continue;
      out.push_back(w);
    }
    return out;
  }

  static bool Quits(const Button& b) {
    return std::any_of(b.onClick.begin(), b.onClick.end(),
                       [](const ButtonListener& l) { return l.handler == "OnYesButton"; });
  }

  void Tap(Button& b) {
    if (GameObject* parent = b.GetTransform().Parent()) ++panelsSeen_[parent->name];
    Press(b);
  }

  // Back to the main menu's first panel the way a player gets there: home, back and close
  // buttons, the pause button when nothing else is offered.
  bool GoHome() {
    ReleaseInputs();
    for (int tries = 0; tries < 120 && failures_.empty(); ++tries) {
      if (app::StopSignal()) return false;
      if (Scene() == game::kSceneMainMenu && Shown("mainMenuPanel")) return true;
      static const char* kWayBack[] = {"OnHomeButton", "OnNoButton", "On_back_Mission_selection_Button",
                                       "OnLaterButton", "OnCancelGrenadeVideo", "OnOkayButton", "OnStartButton",
                                       "OnNextButton", "OnPauseButton", "OnResumeButton", "On_back_button"};
      bool pressed = false;
      for (const char* h : kWayBack)
        if (PressByHandler(W(), h)) {
          pressed = true;
          break;
        }
      if (!pressed && Scene() != game::kSceneMainMenu) In().PressKeyForOneFrame(Key::Escape);
      Advance(pressed ? 0.7 : 0.3);
    }
    if (failures_.empty()) {
      std::string shown;
      for (const std::string& name : CollectUi(W()).active) shown += " " + name;
      failures_.push_back(fmt::format("no way back to the main menu from {} at {:.0f} s (time scale {}); on screen:{}",
                                      Scene(), Now(), W().GetTime().timeScale, shown));
      if (std::getenv("CTOPS_SOAK_DUMP")) std::printf("%s\n", s_.Dump().dump(1).c_str());
    }
    return false;
  }

  int OpenLevel(const char* key) {
    PrefStore* prefs = W().Service<PrefStore>();
    return prefs ? std::clamp(prefs->GetInt(key, 1), 1, 5) : 1;
  }

  void BotTurn(double end) {
    app::BotGoal goal;
    const int which = Int(0, 4);
    goal.map = which < 2 ? app::BotMap::Italy : which < 4 ? app::BotMap::Aztec : app::BotMap::Survival;
    if (goal.map == app::BotMap::Italy) goal.level = Int(1, OpenLevel(game::kKeyCurrentLevelItaly));
    if (goal.map == app::BotMap::Aztec) goal.level = Int(1, OpenLevel(game::kKeyCurrentLevelAztec));
    goal.maxSeconds = static_cast<float>(std::min(end, Now() + 300));  // the bot counts from the game's start
    app::Bot bot(s_, goal, rng_());
    while (failures_.empty() && bot.Think() && !s_.QuitRequested()) Frame();
    ++botRuns_;
    if (bot.Result().won) ++botWins_;
    // A moment on the result panel, as a player reads it.
    Advance(Real(0.5, 3));
  }

  void RandomTurn(double until) {
    double nextAct = Now();
    while (Now() < until && failures_.empty() && !s_.QuitRequested()) {
      if (Now() >= nextAct) {
        Act();
        nextAct = Now() + Real(0.1, 1.2);
      }
      Frame();
    }
  }

  void Act() {
    const bool inPlay = W().FindWithTag(game::kTagPlayer) != nullptr;
    const double r = Real(0, 1);
    if (r < (inPlay ? 0.15 : 0.75)) {
      auto buttons = Tappable<Button>();
      std::erase_if(buttons, [](Button* b) { return Quits(*b); });
      if (!buttons.empty()) Tap(*buttons[static_cast<size_t>(Int(0, static_cast<int>(buttons.size()) - 1))]);
    } else if (r < (inPlay ? 0.2 : 0.95)) {
      auto sliders = Tappable<Slider>();
      if (!sliders.empty()) {
        Slider* sl = sliders[static_cast<size_t>(Int(0, static_cast<int>(sliders.size()) - 1))];
        sl->SetValue(static_cast<float>(Real(sl->minValue, sl->maxValue)));
      }
    } else if (r < 0.6 || !inPlay) {
      In().SetAxis(kAxisHorizontal, static_cast<float>(Real(-1, 1)));
      In().SetAxis(kAxisVertical, static_cast<float>(Real(-1, 1)));
      In().SetAxis(kAxisMouseX, static_cast<float>(Real(-3, 3)));
      In().SetAxis(kAxisMouseY, static_cast<float>(Real(-1, 1)));
      In().SetAxis(kAxisMouseScrollWheel, Chance(0.1) ? static_cast<float>(Real(-1, 1)) : 0.f);
    } else if (r < 0.95) {
      GameObject* body = W().FindWithTag(game::kTagPlayer);
      auto* control = body ? body->GetComponent<kit::InputControl>() : nullptr;
      std::string_view b = content::kTouchButtons[static_cast<size_t>(Int(0, content::kTouchButtons.size() - 1))];
      if (control && control->ButtonShown(b)) In().HoldButtonFor(b, static_cast<float>(Real(0.05, 2)));
    } else {
      static const Key kKeys[] = {Key::Escape, Key::Space, Key::C, Key::Z, Key::G, Key::V, Key::Q, Key::E,
                                  Key::R, Key::Alpha1, Key::Alpha2, Key::Alpha3};
      In().PressKeyForOneFrame(kKeys[Int(0, static_cast<int>(std::size(kKeys)) - 1)]);
    }
  }

  app::Session& s_;
  Options o_;
  std::mt19937_64 rng_;
  std::vector<std::string> failures_;
  std::map<std::string, long long> sceneFrames_;
  std::map<std::string, long> panelsSeen_;
  std::vector<std::pair<double, Memory>> samples_;
  Memory warm_, last_;
  double nextSample_ = 0;
  size_t logSeen_ = 0;
  long warnings_ = 0, errors_ = 0, turns_ = 0, botRuns_ = 0, botWins_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: ct_soak [--hours H] [--seed S] [--data-dir DIR] [--sample-minutes M] "
                           "[--warmup-minutes W] [--growth-mb MB]\n");
      return 2;
    }
    std::string v = argv[++i];
    try {
      if (a == "--hours") o.hours = std::stod(v);
      else if (a == "--seed") o.seed = std::stoull(v);
      else if (a == "--data-dir") o.dataDir = v;
      else if (a == "--sample-minutes") o.sampleMinutes = std::stod(v);
      else if (a == "--warmup-minutes") o.warmupMinutes = std::stod(v);
      else if (a == "--growth-mb") o.growthMb = std::stod(v);
      else throw std::invalid_argument(a);
    } catch (const std::exception&) {
      std::fprintf(stderr, "ct_soak: %s %s: not understood\n", a.c_str(), v.c_str());
      return 2;
    }
  }
  if (!(o.hours > 0) || !(o.sampleMinutes > 0)) {
    std::fprintf(stderr, "ct_soak: --hours and --sample-minutes must be above 0\n");
    return 2;
  }
  bool temporary = o.dataDir.empty();
  if (temporary) {
    std::string pattern = (fs::temp_directory_path() / "ctops-soak-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "ct_soak: no temporary folder\n");
      return 1;
    }
    o.dataDir = pattern;
  }
  app::CatchStopSignals();
  app::SessionOptions so;
  so.dataDir = o.dataDir;
  so.seed = o.seed;
  std::string error;
  int status = 1;
  {
    auto session = app::Session::Create(so, &error);
    if (!session) {
      std::fprintf(stderr, "ct_soak: %s\n", error.c_str());
      return 2;
    }
    if (!session->Boot()) {
      std::fprintf(stderr, "ct_soak: the boot scene could not be opened\n");
      return 1;
    }
    status = Soak(*session, o).Run();
  }
  if (temporary) {
    std::error_code ec;
    fs::remove_all(o.dataDir, ec);
  }
  return status;
}
