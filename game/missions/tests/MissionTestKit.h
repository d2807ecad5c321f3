// A mission scene opened straight from the main menu for the mission tests, with the save
// record and the store prepared beforehand, and short ways to look at and act in it.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "engine/input/Input.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/UI.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"
#include "game/missions/MissionManager.h"
#include "game/shell/Helper.h"
#include "game/shell/MapManager.h"
#include "game/shell/SaveManager.h"
#include "kit/Kit.h"
#include "services/Services.h"
#include "tests/support/TestSession.h"

// Tests name only the fields of MissionSetup they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ct::testing {

struct MissionSetup {
  bool aztec = true;
  int level = 1;
  bool tutorialWatched = true;
  bool rated = true;
  int progress = 1;  // the map's stored highest open level
  std::function<void(game::SaveState&)> record;
};

class MissionGame {
 public:
  explicit MissionGame(const MissionSetup& setup = {}) : setup_(setup) {
    {
      std::string error;
      auto prefs = SqlitePrefStore::Open(dir_.Path() / "prefs.db", &error);
      EXPECT_TRUE(prefs) << error;
      game::SaveState s;
      s.isTutorialWatched = setup.tutorialWatched;
      s.isRated = setup.rated;
      if (setup.record) setup.record(s);
      prefs->SetString(game::kKeySave, game::Helper::Serialize(s));
      prefs->SetInt(game::kKeyCurrentLevelAztec, setup.aztec ? setup.progress : 1);
      prefs->SetInt(game::kKeyCurrentLevelItaly, setup.aztec ? 1 : setup.progress);
      prefs->SetInt(game::kKeyLevelUnlock, 1);
    }
    session_ = std::make_unique<TestSession>(dir_.Path());
    session_->BootToMenu();
  }

  // Opens the mission as the map's start button would, and runs its first frame.
  void Open(const std::function<void()>& inMenu = {}) {
    if (setup_.aztec) game::MapManager::mission_number_aztec = setup_.level;
    else game::MapManager::Mission_number_italy = setup_.level;
    if (inMenu) inMenu();
    auto load = W().LoadSceneAsync(setup_.aztec ? game::kSceneAztec : game::kSceneItaly);
    ASSERT_TRUE(load);
    for (int i = 0; i < 20 && !load->IsDone(); ++i) S().Frames(1);
    ASSERT_TRUE(load->IsDone());
  }

  World& W() { return session_->GetWorld(); }
  app::Session& S() { return **session_; }
  void Frames(int n) { S().Frames(n); }
  void Run(float seconds) { S().RunSeconds(seconds); }
  // Advances `seconds` of game time at the current time scale (scale 0: not at all).
  void RunGame(float seconds) {
    const float scale = W().GetTime().timeScale;
    if (scale > 0) S().RunSeconds(seconds / scale);
  }
  void Press(const std::string& handler, const std::string& arg = {}) { session_->Press(handler, arg); }
  void Slide(const std::string& handler, float value) { session_->Slide(handler, value); }

  // Script lines through the driver, as a test script would write them; "" when they ran.
  std::string Script(const std::string& text) {
    app::ScriptError error;
    auto lines = app::ParseScript(text, "test", &error);
    if (!lines) return error.message;
    std::ostringstream dumps;
    if (!app::RunScript(S(), *lines, "test", dumps, &error)) return error.message;
    return {};
  }

  game::MissionManager& M() {
    game::MissionManager* m = game::ActiveMissionManager(W());
    if (!m) throw std::runtime_error("no mission manager in the active scene");
    return *m;
  }
  game::CT_AztecManager& Aztec() { return dynamic_cast<game::CT_AztecManager&>(M()); }
  game::CT_ItalyManager& Italy() { return dynamic_cast<game::CT_ItalyManager&>(M()); }
  kit::PlayerHealth& Health() { return *M().player; }
  kit::InputControl& Control() { return *Health().GetGameObject().GetComponent<kit::InputControl>(); }
  game::VideoAdsManager& Video() { return *game::VideoAdsManager::Instance.Get(); }
  game::SaveState& Record() { return game::SaveManager::Instance.Get()->state; }
  // The stored record, read back from the store.
  game::SaveState Stored() {
    std::string error;
    auto s = game::Helper::Deserialize(W().Service<PrefStore>()->GetString(game::kKeySave), &error);
    EXPECT_TRUE(s) << error;
    return s ? *s : game::SaveState{};
  }
  const std::filesystem::path& DataDir() const { return dir_.Path(); }
  int StoredInt(const char* key) { return W().Service<PrefStore>()->GetInt(key); }
  const std::vector<std::string>& Events() { return W().Service<services::Analytics>()->Events(); }
  bool Shown(const Ref<GameObject>& panel) { return panel && panel->ActiveInHierarchy(); }
  std::string TextOf(const Ref<Text>& t) { return t ? t->text : std::string("<none>"); }

  // Keeps the enemies from shooting: a test of the mission rules, not of survival.
  void DisarmEnemies() {
    for (kit::NpcAttack* a : W().FindAll<kit::NpcAttack>()) a->SetEnabled(false);
  }

 private:
  MissionSetup setup_;
  TempDir dir_;
  std::unique_ptr<TestSession> session_;
};

}  // namespace ct::testing
