// The survival arena's screen and waves: the controller (GameManager) with its HUD, pause,
// the two video offers, the game-over panel, the loading panel and the achievement badge, and
// the wave spawner fed with the arena's spawn points. Runs after the arena's level and player
// are built. Every object a component field refers to carries that field's name.
#include <string>

#include "content/Scenes.h"
#include "content/UiKit.h"
#include "game/missions/GameManager.h"
#include "game/missions/WaveSpawner.h"
#include "kit/Kit.h"

namespace ct::content {

using game::GameManager;

namespace {

constexpr Color kClear = {0, 0, 0, 0};
constexpr Color kDialogue = {0.06f, 0.08f, 0.1f, 1};  // opaque: the arena does not show through
// Pause and game over stand over the HUD and the arena: opaque, so nothing shows through.
constexpr Color kScreen = {0.06f, 0.08f, 0.1f, 1};

template <class F>
Button* Bind(Button* b, const char* handler, GameManager* gm, F f) {
  b->AddListener(handler, "", gm, f);
  return b;
}

kit::PlayerHealth* FindPlayerHealth(Scene& scene) {
  for (auto& g : scene.Objects())
    if (auto* h = g->GetComponent<kit::PlayerHealth>()) return h;
  return nullptr;
}

void BuildHud(Scene& scene, GameObject* root, GameManager* gm, float maxHitPoints) {
  GameObject* hud = MakePanel(scene, "gamePlayPanel", root, {0, 0, 1280, 720}, kClear);
  MakeText(scene, "healthLabel", hud, {40, 16, 120, 30}, "HEALTH", 22, TextAlignment::MiddleLeft);
  Slider* health = MakeSlider(scene, "healthSlider", hud, {40, 48, 320, 22}, 0, maxHitPoints, maxHitPoints);
  health->interactable = false;
  MakeText(scene, "waveLabel", hud, {500, 14, 140, 32}, "WAVE", 24, TextAlignment::MiddleRight);
  Text* wave = MakeText(scene, "waveNumberText", hud, {650, 10, 100, 40}, "0", 34, TextAlignment::MiddleLeft);
  MakeText(scene, "enemyLabel", hud, {500, 50, 140, 30}, "ENEMIES", 22, TextAlignment::MiddleRight);
  Text* enemies = MakeText(scene, "enemyCounterText", hud, {650, 48, 100, 34}, "0", 28, TextAlignment::MiddleLeft);
  // The video offers stand on the left below the medium rectangle's place (the top left; the
  // banner's is the top centre), above the move stick; the right holds the touch buttons.
  Bind(MakeButton(scene, "pauseButton", hud, {1180, 20, 80, 60}, "II"), "OnPauseButton", gm,
       [](GameManager& m) { m.OnPauseButton(); });
  Bind(MakeButton(scene, "refillHealthButton", hud, {40, 262, 220, 56}, "Refill Health"), "OnRefillHealthButton", gm,
       [](GameManager& m) { m.OnRefillHealthButton(); });
  Bind(MakeButton(scene, "grenadeVideoButton", hud, {40, 328, 220, 56}, "+5 Grenades"), "OnGrenadeVideoButton", gm,
       [](GameManager& m) { m.OnGrenadeVideoButton(); });
  gm->gamePlayPanel = hud;
  gm->healthSlider = health;
  gm->waveNumberText = wave;
  gm->enemyCounterText = enemies;
}

void BuildPause(Scene& scene, GameObject* root, GameManager* gm) {
  GameObject* panel = MakePanel(scene, "pausePanel", root, {0, 0, 1280, 720}, kScreen);
  MakeText(scene, "pauseTitle", panel, {390, 80, 500, 80}, "PAUSED", 60);
  Bind(MakeButton(scene, "resumeButton", panel, {320, 210, 300, 70}, "Resume"), "OnResumeButton", gm,
       [](GameManager& m) { m.OnResumeButton(); });
  Bind(MakeButton(scene, "pauseRestartButton", panel, {320, 300, 300, 70}, "Restart"), "OnRestartButton", gm,
       [](GameManager& m) { m.OnRestartButton(); });
  Bind(MakeButton(scene, "pauseHomeButton", panel, {320, 390, 300, 70}, "Home"), "OnHomeButton", gm,
       [](GameManager& m) { m.OnHomeButton(); });
  // The video offers wait on the pause panel too: with the mouse looking around, pausing is
  // how a window player reaches them; taking one resumes play.
  Bind(MakeButton(scene, "pauseRefillHealthButton", panel, {660, 210, 300, 70}, "Refill Health"), "OnRefillHealthButton",
       gm, [](GameManager& m) { m.OnRefillHealthButton(); });
  Bind(MakeButton(scene, "pauseGrenadeVideoButton", panel, {660, 300, 300, 70}, "+5 Grenades"), "OnGrenadeVideoButton",
       gm, [](GameManager& m) { m.OnGrenadeVideoButton(); });
  MakeText(scene, "sensitivityLabel", panel, {290, 500, 300, 40}, "Look sensitivity", 26, TextAlignment::MiddleLeft);
  Slider* sensitivity = WithValue(scene, MakeSlider(scene, "mouseSensitivitySlider", panel, {600, 510, 300, 24}, 0.5f, 10, 4),
                                  panel, {920, 498, 90, 48});
  sensitivity->Bind("OnMouseSensitivitySlider", gm, [](GameManager& m, float v) { m.OnMouseSensitivitySlider(v); });
  gm->pausePanel = panel;
  gm->mouseSensitivitySlider = sensitivity;
}

template <class F>
GameObject* BuildVideoDialogue(Scene& scene, GameObject* root, GameManager* gm, const std::string& name,
                               const std::string& question, const char* watchHandler, F watch) {
  GameObject* panel = MakePanel(scene, name, root, {340, 220, 600, 280}, kDialogue);
  MakeText(scene, name + "Question", panel, {360, 240, 560, 120}, question, 30);
  Bind(MakeButton(scene, name + "WatchButton", panel, {390, 400, 220, 70}, "Watch"), watchHandler, gm, watch);
  Bind(MakeButton(scene, name + "CancelButton", panel, {670, 400, 220, 70}, "No thanks"), "OnCancelGrenadeVideo", gm,
       [](GameManager& m) { m.OnCancelGrenadeVideo(); });
  return panel;
}

void BuildGameOver(Scene& scene, GameObject* root, GameManager* gm) {
  GameObject* panel = MakePanel(scene, "gameOverPanel", root, {0, 0, 1280, 720}, kScreen);
  MakeText(scene, "gameOverTitle", panel, {340, 70, 600, 90}, "GAME OVER", 64);
  gm->totalWaveNumberText = MakeText(scene, "totalWaveNumberText", panel, {340, 200, 600, 50}, "", 34);
  gm->totalEnemyCounterText = MakeText(scene, "totalEnemyCounterText", panel, {340, 260, 600, 50}, "", 34);
  gm->totalRewardText = MakeText(scene, "totalRewardText", panel, {340, 320, 600, 50}, "", 34);
  Bind(MakeButton(scene, "restartButton", panel, {370, 460, 240, 70}, "Restart"), "OnRestartButton", gm,
       [](GameManager& m) { m.OnRestartButton(); });
  Bind(MakeButton(scene, "homeButton", panel, {670, 460, 240, 70}, "Home"), "OnHomeButton", gm,
       [](GameManager& m) { m.OnHomeButton(); });
  gm->gameOverPanel = panel;
}

void BuildLoading(Scene& scene, GameObject* root, GameManager* gm) {
  GameObject* panel = MakePanel(scene, "loadingPanel", root, {0, 0, 1280, 720}, {0.02f, 0.02f, 0.03f, 1});
  MakeText(scene, "loadingText", panel, {240, 590, 800, 40}, "Loading...", 30);
  Slider* bar = MakeSlider(scene, "loadingSlider", panel, {240, 640, 800, 24}, 0, 1, 0);
  bar->interactable = false;
  gm->loadingPanel = panel;
  gm->loadingSlider = bar;
}

void BuildBadge(Scene& scene, GameObject* root, GameManager* gm) {
  Image* badge = MakeImage(scene, "AchievementUnlockedImageObject", root, {440, 110, 400, 90}, "achievement_unlocked",
                           {0.85f, 0.65f, 0.15f, 0.95f});
  MakeText(scene, "achievementTitle", &badge->GetGameObject(), {440, 116, 400, 34}, "ACHIEVEMENT UNLOCKED", 24);
  // What was achieved: the wave logic writes it as it shows the badge.
  Text* what = MakeText(scene, "achievementText", &badge->GetGameObject(), {440, 150, 400, 44}, "", 32);
  badge->GetGameObject().SetActive(false);
  gm->AchievementUnlockedImageObject = &badge->GetGameObject();
  gm->achievementText = what;
}

}  // namespace

void BuildSurvivalScreen(Scene& scene) {
  GameObject* root = scene.CreateObject("GameManager");
  auto* gm = root->AddComponent<GameManager>();
  kit::PlayerHealth* health = FindPlayerHealth(scene);
  gm->player = health;

  // Creation order is draw order: HUD, overlays, then loading and the badge on top.
  BuildHud(scene, root, gm, health ? health->maximumHitPoints : 100);
  BuildPause(scene, root, gm);
  gm->watchHealthVideoDialogue =
      BuildVideoDialogue(scene, root, gm, "watchHealthVideoDialogue", "Watch a video to refill your health?",
                         "WatchHealthVideo", [](GameManager& m) { m.WatchHealthVideo(); });
  gm->watchGrenadeVideoDialogue =
      BuildVideoDialogue(scene, root, gm, "watchGrenadeVideoDialogue", "Watch a video to get 5 grenades?",
                         "WatchGrenadeVideo", [](GameManager& m) { m.WatchGrenadeVideo(); });
  BuildGameOver(scene, root, gm);
  BuildLoading(scene, root, gm);
  BuildBadge(scene, root, gm);
  AddSaveNotice(scene, root);

  // The waves come from the arena's spawn points, made by an NPC spawner of hunters.
  GameObject* wavesObj = scene.CreateObject("WaveSpawner");
  auto* hunters = wavesObj->AddComponent<game::NPCSpawner>();
  hunters->npcTemplate = "hunter";
  hunters->huntPlayer = true;
  auto* waves = wavesObj->AddComponent<game::WaveSpawner>();
  waves->spawner = hunters;
  if (GameObject* points = scene.FindObject("Level1/SpawnPoints"))
    for (size_t i = 0; i < points->transform.ChildCount(); ++i) {
      waves->spawnPoints.push_back(points->transform.Child(i));
      hunters->spawnPoints.push_back(points->transform.Child(i));
    }
}

}  // namespace ct::content
