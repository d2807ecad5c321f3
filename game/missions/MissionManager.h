// The counter-terrorist missions: one manager per mission scene, CT_AztecManager in "CT_Aztec"
// (defuse the bomb before the countdown ends) and CT_ItalyManager in "CT_Italy" (lead a
// hostage to the goal area), and the goal area's trigger CT_ItalyVictroyTrigger.
//
// Both managers are one design, MissionManager: level layout, equipping the player, the HUD,
// briefing, pause, the health offer, win and loss bookkeeping, rewards, level progress,
// rewarded-video outcomes and the ad calls. Where the two maps differ, they differ in one
// table, MissionRules (kAztecRules and kItalyRules, side by side below); the objective rules
// (what wins, what loses) are each class's CheckGameOver / CheckGameWin.
//
// Layering
//   game/missions: reads the save record and the map's level numbers (shell), the ad layer
//   (ads) and the shooter kit. The kit reaches the managers only through the hooks that
//   RegisterMissionHooks installs (kill reports, hit messages, whether enemies may fire, the
//   look ray's defuse and action buttons).
//
// Ownership
//   A manager belongs to its scene and dies with it. Every widget, panel, layout root and
//   player part is a Ref wired by the scene builder (content/); an empty Ref skips the work
//   that needs it. Instance is a Ref too: once the scene is unloaded it reads empty.
//
// Time and order
//   Creation (OnCreate) picks the layout and registers the instance; the first frame equips
//   the player and opens the briefing; every frame runs health, loss, win, the bomb meter,
//   the counters and the rewarded-video outcome, in the order of each class's OnFrame.
//   Delays are timed calls in game time (the time scale stretches them); message lines and
//   loaders are routines. The first result of a run stands: after a win no loss rule fires,
//   after a loss no win rule fires.
//
// Limits
//   Per-frame work refreshes the enemy and civilian lists in place (one pass over the loaded
//   objects, no allocation once the lists have grown) and rewrites counter texts only when
//   they change.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Core.h"
#include "engine/ui/UI.h"
#include "game/ads/AdsManager.h"
#include "kit/Kit.h"

namespace ct::game {

// Where the two missions differ. One row per difference; nothing else in the code tells the
// maps apart.
struct MissionRules {
  using AdCall = void (AdsManager::*)();
  const char* sceneName;
  int* levelNumber;              // the map's run-wide level number (MapManager)
  const char* progressKey;       // highest open level in the preference store
  const char* eventSuffix;       // of "UserhasCompletedLevel"/"UserhasfailedLevel" + N
  bool countdown;                // per-level countdown, started by OnOkayButton
  bool objectiveAtStart;         // briefing: the objective panel at start once the tutorial was watched
  bool startShowsObjective;      // OnStartButton goes on to the objective panel
  bool slowGameOver;             // ShowGameOver sets the time scale to 0.01
  float showAdDelay;             // seconds before ShowAd after a result panel
  std::array<AdCall, 3> showAd;  // ShowAd's calls, in order (null: none)
  bool pauseRectangle;           // OnPauseButton also shows the rectangle
  bool laterCancels;             // OnLaterButton cancels pending timed calls first
  bool unratedWinCancels;        // the win bookkeeping cancels timed calls also when not rated
  bool reloadAdFirst;            // reload: interstitial before the loading panel (else after, with time scale 1 first)
  bool logWeaponOnFirstLevel;    // the first frame writes currentWeapon to the debug log on level 1
};

extern const MissionRules kAztecRules;
extern const MissionRules kItalyRules;

class MissionManager : public Component {
 public:
  explicit MissionManager(const MissionRules& rules) : rules_(rules) {}

  bool isGameOver = false;
  bool isGameWin = false;
  bool isShowing = false;  // the refill-health offer was shown in this run
  int reward = 0;
  int enemyKilled = 0;
  int tutorialIndex = 0;
  std::vector<Ref<GameObject>> enemies;  // live "Flesh/BadNPC" objects, refreshed every frame
  uint64_t enemiesSeen = 0;              // the tag list's version `enemies` was made from
  std::vector<Ref<GameObject>> Levels;   // layout roots, level 1 first
  Ref<kit::PlayerHealth> player;
  Ref<kit::WeaponInventory> weaponInventory;
  Ref<Image> image;                      // the tutorial panel's picture, cached at creation
  std::vector<std::string> tutorialImages;
  Ref<Text> enemyCounterText, grenadeAmountText;
  Ref<Text> rewardText, doubleRewardText;
  Ref<Text> statusText;
  Ref<Text> adsRewardText;
  Ref<Text> gameOverReasonText, enemyKilledText;
  Ref<Slider> healthSlider, loadingSlider, mouseSensitivitySlider;
  Ref<Button> startButton;
  Ref<GameObject> gamePlayPanel, objectivePanel, pausePanel, gameWinPanel, gameOverPanel, refillHealthPanel,
      rateUsPanel, tutorialPanel, loadingPanel;
  Ref<GameObject> nextLevelButton;      // the win panel's: offered only while a further level is open
  std::vector<Ref<Button>> hudButtons;  // the HUD's own buttons: pressable only while no panel covers the HUD

  const MissionRules& Rules() const { return rules_; }
  // The map's level number (1-based; 0 when none was chosen since launch).
  int LevelNumber() const { return *rules_.levelNumber; }
  // The root of the layout in play; null for a level number outside Levels.
  GameObject* ActiveLayout() const;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  // Operations.
  void EnablePanel(GameObject* activeMenu);
  void EnablePanel(const Ref<GameObject>& activeMenu) { EnablePanel(activeMenu.Get()); }
  void ShowObjectivePanel();
  void CalculateReward(int enemyKilledReward);
  Routine ShowStatusText(std::string text);
  // The weapon's hit line: the kit times it (one timer, cleared 0.75 s after the last hit).
  void SetStatusText(std::string_view text);
  Routine ShowAdsReward(std::string text);
  void UpdatePlayerHealthSlider();
  virtual void CheckGameOver() = 0;
  virtual void CheckGameWin() = 0;
  void ShowGameWin();
  void ShowGameOver();
  void ShowAd();
  void SetMouseSensitivitySlider();
  Routine LoadAsynchronously(std::string sceneName);
  Routine LoadAsynchronously();
  // Fills the loading bar until `load` is over; a level that cannot be built goes on to the
  // menu, which says so.
  Routine FollowLoad(std::shared_ptr<AsyncLoad> load);

  // Handlers.
  void OnPauseButton();
  void OnResumeButton();
  void OnRestartButton();
  void OnHomeButton();
  void OnOkayButton();
  void OnLaterButton();
  void OnRateButton();
  void OnMouseSensitivitySlider(float value);
  void OnNextButton();
  void OnStartButton();
  void OnWatchVideoButton();
  void ON_Level_next_Button();

 protected:
  virtual void MakeSingleton() = 0;
  virtual void OnLayoutChosen(int /*levelNumber*/, GameObject* /*layout*/) {}
  virtual void StartCountdown() {}
  // The shared bookkeeping the objective rules call.
  void Win();
  void Lose(const std::string& reason);
  void UpdateCounters();
  void GrantRewardedVideo();
  void HideAds();
  // The pause key, and the cursor: locked for mouse look while only the HUD is up.
  void UpdateControls();
  void UpdateHudButtons();
  bool AnyPanelShown() const;
  // Refreshes `out` with the active objects tagged `tag` that are the NPC itself (not one of
  // its hitboxes), in place. The world keeps the tag's objects, so this costs what they cost,
  // and nothing at all while the tag's list has not changed since `seen` (its version then).
  void RefreshTagged(const char* tag, std::vector<Ref<GameObject>>& out, uint64_t& seen);

 private:
  const MissionRules& rules_;
  RoutineId statusRoutine_;
  int shownEnemies_ = -1, shownGrenades_ = -1;
  bool hudPlaying_ = true;
};

// "CT_Aztec": defuse the bomb before the countdown ends.
class CT_AztecManager : public MissionManager {
 public:
  CT_COMPONENT(CT_AztecManager)
  static inline Ref<CT_AztecManager> Instance;
  CT_AztecManager() : MissionManager(kAztecRules) {}

  Ref<kit::InputControl> playerInput;  // cached at creation
  float speed = 0.25f;                 // meter units per second of holding
  float time = 90;                     // countdown seconds left
  std::vector<float> Levels_time;      // countdown per level, the order of Levels
  Ref<Slider> bombSlider;              // the defusal meter; its object shows only while defusing
  Ref<GameObject> bomb;                // the active layout's bomb
  Ref<Text> timeText, alertText;

  void OnCreate() override;
  void OnFrame() override;
  void Timer();
  void DecreaseBombSlider();
  void CheckGameOver() override;
  void CheckGameWin() override;

 protected:
  void MakeSingleton() override;
  void OnLayoutChosen(int levelNumber, GameObject* layout) override;
  void StartCountdown() override;
};

class CT_ItalyVictroyTrigger;

// "CT_Italy": lead a hostage to the goal area.
class CT_ItalyManager : public MissionManager {
 public:
  CT_COMPONENT(CT_ItalyManager)
  static inline Ref<CT_ItalyManager> Instance;
  CT_ItalyManager() : MissionManager(kItalyRules) {}

  std::vector<Ref<GameObject>> Civillian;  // live civilians, refreshed first thing every frame
  uint64_t civiliansSeen = 0;              // the tag list's version `Civillian` was made from
  Ref<GameObject> goalArea;                // the active layout's goal area; inactive until a civilian is aimed at

  void OnCreate() override;
  void OnFrame() override;
  void CheckGameOver() override;
  void CheckGameWin() override;

 protected:
  void MakeSingleton() override;
  void OnLayoutChosen(int levelNumber, GameObject* layout) override;
};

// The goal area: the first entry of the player runs the Italy win rule, once.
class CT_ItalyVictroyTrigger : public Component {
 public:
  CT_COMPONENT(CT_ItalyVictroyTrigger)
  bool isGameWin = false;
  void OnTriggerEntry(Collider& other) override;
};

// The live manager of the active scene: the Italy one in "CT_Italy", else the Aztec one;
// null where none lives (the menu, the survival arena).
MissionManager* ActiveMissionManager(World& world);

// Installs the kit hooks the missions answer. Safe to call again; the managers call it when
// they are created.
void RegisterMissionHooks(World& world);

// The look ray's rules for the defuse and action buttons, the goal area and escorts (what
// the kit's lookRayHit hook runs), exposed for the tests.
void OnLookRayHit(kit::PlayerComponent& player, const RaycastHit& hit);

}  // namespace ct::game
