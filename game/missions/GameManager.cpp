#include "game/missions/GameManager.h"

#include <fmt/format.h>

#include "engine/input/Input.h"
#include "game/ads/AdsManager.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"
#include "game/missions/WaveSpawner.h"
#include "game/shell/MainMenuManager.h"
#include "game/shell/Preloader.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"

namespace ct::game {

namespace {
SaveManager* Saves() { return SaveManager::Instance.Live(); }
}  // namespace

// Instance empties itself once the registered controller is destroyed, so a later arena's
// controller can register without OnDestroy clearing it.
void GameManager::OnCreate() {
  if (Instance && Instance.Get() != this)
    GetGameObject().Destroy();
  else
    Instance = this;
  // A run always starts at normal speed, also when restarted from the frozen pause panel.
  GetWorld().SetTimeScale(1);
  EnablePanel(gamePlayPanel);
  // Setting the slider reports to OnMouseSensitivitySlider when the value changes.
  if (SaveManager* s = Saves(); s && mouseSensitivitySlider) mouseSensitivitySlider->SetValue(s->state.mouseSensitivity);
}

void GameManager::OnFrame() {
  CheckGameOver();
  if (kit::PlayerHealth* p = player.Get(); p && healthSlider) healthSlider->SetValue(p->hitPoints);
  UpdateControls();
  PayVideoOutcome();
  // The action button only while there is something to use (an ally to command).
  if (kit::PlayerHealth* p = player.Get())
    if (auto* in = p->GetGameObject().GetComponent<kit::InputControl>())
      if (const auto* pc = p->GetGameObject().GetComponent<kit::PlayerComponent>()) in->useButtonShown = UseOffered(*pc);
}

void GameManager::UpdateControls() {
  auto shown = [](const Ref<GameObject>& g) { return g && g->ActiveInHierarchy(); };
  // The dialogues open on top of a panel that stays active, so they need their own test; while one
  // is up the pause key does nothing.
  const bool dialogue = shown(watchHealthVideoDialogue) || shown(watchGrenadeVideoDialogue);
  Input& input = Input::Of(GetWorld());
  if (input.GetButtonDown(kPauseButton)) {
    if (shown(pausePanel) && !dialogue) OnResumeButton();
    else if (shown(gamePlayPanel) && !dialogue && !isGameOver) OnPauseButton();
  }
  // Read after the key handling, so a press that pauses also frees the pointer in the same frame.
  // The loading panel is tested because it can cover a gameplay panel that is still active.
  const bool playing = shown(gamePlayPanel) && !dialogue && !shown(loadingPanel);
  input.cursorLocked = playing;
  input.cursorVisible = !playing;
}

void GameManager::OnDestroy() {
  // Whatever comes next wants its pointer back.
  Input& input = Input::Of(GetWorld());
  input.cursorLocked = false;
  input.cursorVisible = true;
}

void GameManager::CheckGameOver() {
  kit::PlayerHealth* p = player.Get();
  // The same test the enemies use to stop firing: below 1 hit point (a broken value counts).
  if (!p || !p->IsDead() || isGameOver) return;
  // Raised before paying, so later frames return above and the gold is added once: 200 gold and a
  // reward of 50 give 250, however long the panel stays up.
  isGameOver = true;
  CalculateReward();
  if (SaveManager* s = Saves()) {
    s->state.gold += currentReward;
    s->Save();
  }
  EnablePanel(gameOverPanel);
}

// --- handlers ----------------------------------------------------------------------------

void GameManager::OnPauseButton() {
  PlayClick();
  EnablePanel(pausePanel);
  GetWorld().SetTimeScale(0);
  // The arena's pause panel asks for no ad: none left waiting comes up over it.
  if (AdsManager* a = AdsManager::Instance()) a->DropQueuedShows();
}

void GameManager::OnResumeButton() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  EnablePanel(gamePlayPanel);
}

// Bypasses EnablePanel, so the panel underneath stays up, and leaves the time scale as it was.
void GameManager::OnRefillHealthButton() {
  PlayClick();
  if (watchHealthVideoDialogue) watchHealthVideoDialogue->SetActive(true);
}

void GameManager::OnGrenadeVideoButton() {
  PlayClick();
  if (watchGrenadeVideoDialogue) watchGrenadeVideoDialogue->SetActive(true);
}

// Time is set running again because the dialogue may have been opened from the frozen pause panel.
void GameManager::WatchHealthVideo() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  isRefillVideo = true;
  EnablePanel(gamePlayPanel);
  RequestRewardedVideo();
}

void GameManager::WatchGrenadeVideo() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  isRefillVideo = false;
  EnablePanel(gamePlayPanel);
  RequestRewardedVideo();
}

void GameManager::OnCancelGrenadeVideo() {
  PlayClick();
  GetWorld().SetTimeScale(1);
  EnablePanel(gamePlayPanel);
}

// Time may still be frozen here; the load runs regardless, and OnCreate of the new arena sets the
// scale back to 1.
void GameManager::OnRestartButton() {
  PlayClick();
  StartRoutine(LoadAsynchronously(GetWorld().ActiveSceneName()));
}

void GameManager::OnHomeButton() {
  PlayClick();
  StartRoutine(LoadAsynchronously(kSceneMainMenu));
}

void GameManager::OnMouseSensitivitySlider(float val) { KeepSensitivity(val, mouseSensitivitySlider.Get()); }

// --- display and play operations ------------------------------------------------------------

void GameManager::ShowWaveEnemyCount(int waveNumber, int enemyCount) {
  if (waveNumberText) waveNumberText->text = fmt::format("{}", waveNumber);
  if (enemyCounterText) enemyCounterText->text = fmt::format("{}", enemyCount);
}

void GameManager::CalculateEnemyKilled(int killedNpc) {
  if (totalEnemyCounterText) totalEnemyCounterText->text = fmt::format("ENEMY KILLED: {}", killedNpc);
}

void GameManager::CalculateWaveCompleted(int waveNumber) {
  if (totalWaveNumberText) totalWaveNumberText->text = fmt::format("WAVE COMPLETED: {}", waveNumber);
}

// Only displays currentReward; CheckGameOver is what adds it to the saved gold.
void GameManager::CalculateReward() {
  if (totalRewardText) totalRewardText->text = fmt::format("TOTAL REWARD: {}", currentReward);
}

void GameManager::RefillHealth() {
  if (kit::PlayerHealth* p = player.Get()) p->hitPoints = p->maximumHitPoints;
}

void GameManager::StartWaitTime(float time) {
  // A newer badge keeps its full time: the older wait must not hide it early.
  if (badge_) StopRoutine(badge_);
  // With 3-second waits started at 0 and at 2, the badge goes dark at 5, not at 3.
  badge_ = StartRoutine(WaitTime(time));
}

void GameManager::ShowAchievement(std::string_view what, float time) {
  if (Text* t = achievementText.Get()) t->text = std::string(what);
  StartWaitTime(time);
}

Routine GameManager::WaitTime(float time) {
  if (AchievementUnlockedImageObject) AchievementUnlockedImageObject->SetActive(true);
  co_await Seconds(time);
  if (AchievementUnlockedImageObject) AchievementUnlockedImageObject->SetActive(false);
}

// Hides every listed panel before showing one, so null leaves them all hidden. The achievement
// badge is not listed and survives a panel change.
void GameManager::EnablePanel(GameObject* activeMenu) {
  for (auto* panel : {&gamePlayPanel, &pausePanel, &gameOverPanel, &loadingPanel, &watchGrenadeVideoDialogue,
                      &watchHealthVideoDialogue})
    if (*panel) (*panel)->SetActive(false);
  if (activeMenu) activeMenu->SetActive(true);
}

// --- rewarded videos ---------------------------------------------------------------------

void GameManager::RequestRewardedVideo() {
  VideoAdsManager* v = VideoAdsManager::Instance.Live();
  // Leaves before the flag is raised, so a request that never reached a controller does not wait
  // for payment.
  if (!v) return;
  videoPending_ = true;
  v->ShowNetRewardedVideoAd();
}

void GameManager::PayVideoOutcome() {
  // Only the video this screen asked for pays, and only while the run lasts; a skipped or
  // failed video never raises the flag, so it gives nothing.
  if (!videoPending_ || isGameOver) return;
  VideoAdsManager* v = VideoAdsManager::Instance.Live();
  // The exchange reads and clears the flag in one step, so one watched video pays once. While it
  // is still false, the request stays pending and is tried again next frame.
  if (!v || !v->isVideoWatched.exchange(false)) return;
  videoPending_ = false;
  if (isRefillVideo) {
    RefillHealth();
  } else if (kit::PlayerHealth* p = player.Get()) {
    if (auto* body = p->GetGameObject().GetComponent<kit::PlayerComponent>())
      if (kit::WeaponInventory* inv = body->inventory.Get()) inv->AddGrenades(kVideoGrenades);
  }
}

// --- loading -----------------------------------------------------------------------------

Routine GameManager::LoadAsynchronously(std::string sceneName) {
  auto load = GetWorld().LoadSceneAsync(sceneName);
  if (!load) co_return;  // an unknown scene is logged by the engine; the screen stays
  // Shown over the current panel rather than through EnablePanel, so hiding it again is enough to
  // bring the old screen back.
  if (loadingPanel) loadingPanel->SetActive(true);
  // Each pass follows one load to its end. A failed load is replaced by the menu's, and a null
  // replacement ends the loop.
  while (load) {
    while (!load->IsOver()) {
      if (loadingSlider) loadingSlider->SetValue(LoadingBarValue(load->Progress()));
      co_await NextFrame();
    }
    // On success the loading panel stays up, covering the old screen until the new scene takes
    // over.
    if (!load->Failed()) co_return;
    // The arena could not be built again: to the menu, which says so.
    load = LoadMenuAfterFailure(GetWorld(), *load);
  }
  if (loadingPanel) loadingPanel->SetActive(false);
}

// --- dump ----------------------------------------------------------------------------------

nlohmann::json DumpSurvival(World& world) {
  // Get() rather than Live(), since a dump taken in another scene must not log a missing
  // controller.
  GameManager* gm = GameManager::Instance.Get();
  if (!gm) return nullptr;
  nlohmann::json j;
  j["manager"] = gm->TypeName();
  j["isGameOver"] = gm->isGameOver;
  j["currentReward"] = gm->currentReward;
  j["isRefillVideo"] = gm->isRefillVideo;
  j["videoPending"] = gm->VideoPending();
  // Player, grenade and wave entries are left out when their object is absent, so a reader has to
  // test for the keys.
  if (const kit::PlayerHealth* p = gm->player.Get()) {
    j["hitPoints"] = p->hitPoints;
    if (const auto* body = p->GetGameObject().GetComponent<kit::PlayerComponent>())
      if (const kit::WeaponInventory* inv = body->inventory.Get()) j["grenades"] = inv->grenades;
  }
  if (const WaveSpawner* w = world.FindFirst<WaveSpawner>())
    j["waves"] = {{"waveNumber", w->waveNumber},
                  {"wavesCompleted", w->wavesCompleted},
                  {"enemyKilled", w->enemyKilled},
                  {"enemiesAlive", w->enemiesAlive},
                  {"waveRunning", w->waveRunning}};
  return j;
}

}  // namespace ct::game
