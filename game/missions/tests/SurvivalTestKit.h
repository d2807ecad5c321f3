// The survival arena for tests: booted, entered through the menu's Survival button, and a few
// looks at its objects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/prefs/Prefs.h"
#include "engine/ui/UI.h"
#include "game/missions/GameManager.h"
#include "game/missions/WaveSpawner.h"
#include "game/shell/Helper.h"
#include "game/shell/SaveManager.h"
#include "tests/support/TestSession.h"

namespace ct::testing {

class Arena {
 public:
  Arena() : s_(dir_.Path()) {}
  // `prepare` fills the data folder before the game opens it (a stored record, say).
  explicit Arena(const std::function<void(const TempDir&)>& prepare) : s_((prepare(dir_), dir_.Path())) {}

  // Boots, presses the menu's Survival button and waits for the arena's first frames.
  void Enter() {
    s_.BootToMenu();
    s_.Press("OnSurvivalButton");
    for (int i = 0; i < 120 && W().ActiveSceneName() != "Survival"; ++i) s_->Frames(1);
    ASSERT_EQ(W().ActiveSceneName(), "Survival");
    s_->Frames(2);
    ASSERT_TRUE(game::GameManager::Instance);
  }
  // The arena without waves: for tests of the screen alone.
  void EnterQuiet() {
    Enter();
    Spawner().CancelTimedCalls();
  }

  TestSession& S() { return s_; }
  World& W() { return s_.GetWorld(); }
  void Frames(int n) { s_->Frames(n); }
  void Run(float seconds) { s_->RunSeconds(seconds); }
  void Press(const std::string& handler) { s_.Press(handler); }
  PressResult TryPress(const std::string& handler) { return PressByHandler(W(), handler); }

  game::GameManager& Gm() { return *game::GameManager::Instance; }
  game::WaveSpawner& Spawner() {
    auto* w = W().FindFirst<game::WaveSpawner>();
    if (!w) throw std::runtime_error("no wave spawner in the scene");
    return *w;
  }
  kit::PlayerHealth& Player() { return *Gm().player; }
  kit::WeaponInventory& Inventory() {
    return *Player().GetGameObject().GetComponent<kit::PlayerComponent>()->inventory;
  }
  // The hunters standing now.
  std::vector<kit::DamageComponent*> Hunters() {
    std::vector<kit::DamageComponent*> up;
    for (auto* d : W().FindAll<kit::DamageComponent>())
      if (!d->dead && d->GetGameObject().CompareTag("Flesh/BadNPC")) up.push_back(d);
    return up;
  }
  void KillHunters(size_t count = SIZE_MAX) {
    auto up = Hunters();
    for (size_t i = 0; i < up.size() && i < count; ++i) up[i]->ApplyDamage(1000, {});
  }
  int Gold() { return game::SaveManager::Instance->state.gold; }
  // The record as it stands in the store now.
  game::SaveState Stored() {
    auto s = game::Helper::Deserialize(W().Service<PrefStore>()->GetString("save"));
    if (!s) throw std::runtime_error("no stored record");
    return *s;
  }
  std::string TextOf(const std::string& name) { return Comp<Text>(name).text; }
  bool Shown(const std::string& name) { return Obj(name).ActiveInHierarchy(); }
  GameObject& Obj(const std::string& name) {
    GameObject* g = W().ActiveScene()->FindObject(name);
    if (!g) throw std::runtime_error("no object named " + name);
    return *g;
  }
  template <class T>
  T& Comp(const std::string& name) {
    T* t = Obj(name).GetComponent<T>();
    if (!t) throw std::runtime_error(name + " lacks the component");
    return *t;
  }

 private:
  TempDir dir_;
  TestSession s_;
};

}  // namespace ct::testing
