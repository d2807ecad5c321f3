// The wave-survival screen's controller: keeps the health bar in step with the player, ends the
// run once when the player drops below 1 hit point (pays `currentReward` into the save record
// and shows the game-over panel), and runs pause, resume, restart, home, the look-sensitivity
// slider, the two rewarded-video offers and the achievement badge. The waves themselves are
// the wave logic's (game/missions/WaveSpawner.h); it reaches this screen only through the
// display and play operations below.
//
// Layering
//   Uses the engine's UI, the kit's player parts, the shell's save record, sound and loading
//   bar, and the ads layer's video controller. Nothing below missions includes it.
//
// Ownership
//   Lives on an object of the survival scene and dies with it. Every widget and the player's
//   health are Ref<>s wired by the scene builder (content/SurvivalScene.cpp); one that reads
//   empty is skipped. Instance is the live controller; a second one destroys its own object.
//
// Time and order
//   Per frame: the death check, the health bar, the pause key and the pointer (the mouse
//   looks around only while nothing but the HUD is up), then the rewarded-video outcome. The
//   pause freezes game time (scale 0); the loaders and the per-frame rules still run. The
//   badge wait counts game time.
//
// Limits
//   Per-frame work is a few comparisons and one slider write; nothing allocates in steady
//   state. Texts change only when the wave logic reports.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/Core.h"
#include "engine/ui/UI.h"
#include "kit/Kit.h"

namespace ct::game {

class GameManager : public Component {
 public:
  CT_COMPONENT(GameManager)
  static inline Ref<GameManager> Instance;

  // Grenades a completed grenade video gives.
  static constexpr int kVideoGrenades = 5;

  bool isGameOver = false;
  Ref<kit::PlayerHealth> player;
  int32_t currentReward = 0;
  bool isRefillVideo = false;

  Ref<Slider> healthSlider, mouseSensitivitySlider, loadingSlider;
  Ref<Text> waveNumberText, enemyCounterText;
  Ref<Text> totalWaveNumberText, totalEnemyCounterText, totalRewardText;
  Ref<GameObject> gamePlayPanel, pausePanel, gameOverPanel, loadingPanel, watchGrenadeVideoDialogue,
      watchHealthVideoDialogue;
  Ref<GameObject> AchievementUnlockedImageObject;
  Ref<Text> achievementText;  // on the badge: what was achieved

  // The window's pause key (Escape).
  static constexpr const char* kPauseButton = "Pause";

  void OnCreate() override;
  void OnFrame() override;
  void OnDestroy() override;

  // Handlers.
  void OnPauseButton();
  void OnResumeButton();
  void OnRefillHealthButton();
  void OnGrenadeVideoButton();  // the HUD's grenade offer: shows its dialogue
  void WatchHealthVideo();
  void WatchGrenadeVideo();
  void OnCancelGrenadeVideo();
  void OnRestartButton();
  void OnHomeButton();
  void OnMouseSensitivitySlider(float val);

  // Display and play operations for the wave logic.
  void ShowWaveEnemyCount(int waveNumber, int enemyCount);
  void CalculateEnemyKilled(int killedNpc);
  void CalculateWaveCompleted(int waveNumber);
  void CalculateReward();
  void RefillHealth();
  void StartWaitTime(float time);
  // The badge saying what was achieved (`what` on its line), for `time` seconds.
  void ShowAchievement(std::string_view what, float time);
  void EnablePanel(GameObject* activeMenu);
  void EnablePanel(const Ref<GameObject>& activeMenu) { EnablePanel(activeMenu.Get()); }

  // A rewarded video asked for from one of the dialogues and not yet paid.
  bool VideoPending() const { return videoPending_; }

 private:
  void CheckGameOver();
  void UpdateControls();
  void PayVideoOutcome();
  void RequestRewardedVideo();
  Routine WaitTime(float time);
  Routine LoadAsynchronously(std::string sceneName);

  bool videoPending_ = false;
  RoutineId badge_;
};

// The dump's `mission` in the survival arena: the screen's flags and numbers and the waves';
// null where no survival screen lives.
nlohmann::json DumpSurvival(World& world);

}  // namespace ct::game
