/*
 * Runs the two missions from a shared base, which picks the level's layout, switches panels,
 * counts kills, pays rewards, stores progress and reloads scenes, reading the differences from a
 * MissionRules table. The derived managers set the per-frame order and hold their own win and loss
 * checks. Those call Win or Lose, which lead through timed calls to ShowGameWin or ShowGameOver
 * and from there to ShowAd. Hooks registered with the kit bring kills and look-ray hits back to
 * whichever manager is live. The flags isGameWin and isGameOver settle the mission: the checks let
 * the first result stand.
 */
#include "game/missions/MissionManager.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "engine/app/App.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"
#include "game/common/GamePrefs.h"
#include "game/npc/NpcWorld.h"
#include "game/missions/Escort.h"
#include "game/shell/MainMenuManager.h"
#include "game/shell/MapManager.h"
#include "game/shell/Preloader.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"

namespace ct::game {

// The table of differences between the two missions.
//                                      Aztec                              Italy
const MissionRules kAztecRules{
    .sceneName = kSceneAztec,
    .levelNumber = &MapManager::mission_number_aztec,
    .progressKey = kKeyCurrentLevelAztec,
    .eventSuffix = "OftheAztecMap",
    .countdown = true,
    .objectiveAtStart = true,
    .startShowsObjective = true,
    .slowGameOver = false,
    .showAdDelay = 0.3f,
    .showAd = {&AdsManager::showBanner, &AdsManager::ShowAdmobRect, &AdsManager::ShowInterstitail},
    .pauseRectangle = true,
    .laterCancels = false,
    .unratedWinCancels = true,
    .reloadAdFirst = true,
    .logWeaponOnFirstLevel = true,
};
// No countdown here: this mission is won through the goal trigger and lost through hit points. The
// null in the third ad slot is allowed because Ad() skips a null call.
const MissionRules kItalyRules{
    .sceneName = kSceneItaly,
    .levelNumber = &MapManager::Mission_number_italy,
    .progressKey = kKeyCurrentLevelItaly,
    .eventSuffix = "OftheItalyMap",
    .countdown = false,
    .objectiveAtStart = false,  // the objective panel comes when the player first aims at a hostage
    .startShowsObjective = false,
    .slowGameOver = true,
    .showAdDelay = 0.1f,
    .showAd = {&AdsManager::ShowInterstitail, &AdsManager::ShowAdmobRect, nullptr},
    .pauseRectangle = false,
    .laterCancels = true,
    .unratedWinCancels = false,
    .reloadAdFirst = false,
    .logWeaponOnFirstLevel = false,
};

namespace {

// Slow motion rather than a full stop: at 0.01, one second of game time takes 100 real seconds.
// The refill offer in UpdatePlayerHealthSlider uses 0 instead.
constexpr float kSlowTimeScale = 0.01f;
constexpr const char* kPauseButton = kButtonPause;  // Escape in the window

// Points into the live SaveManager, or is null when none lives, so each caller tests it before
// use. Changes made through it are kept only after SaveRecord().
SaveState* Record() {
  SaveManager* m = SaveManager::Instance.Live();
  return m ? &m->state : nullptr;
}
void SaveRecord() {
  if (SaveManager* m = SaveManager::Instance.Live()) m->Save();
}
// Takes a member pointer so that the rules table can list ad calls as data. An empty slot or an
// absent ads manager makes this a no-op.
void Ad(void (AdsManager::*call)()) {
  if (!call) return;
  if (AdsManager* a = AdsManager::Instance()) (a->*call)();
}
void SetText(const Ref<Text>& t, std::string_view text) {
  if (Text* p = t.Get()) p->text = text;
}
// Formats into the string the widget already holds, so its buffer can be reused instead of
// building a new string for each change.
void SetNumberText(const Ref<Text>& t, int value) {
  Text* p = t.Get();
  if (!p) return;
  p->text.clear();
  fmt::format_to(std::back_inserter(p->text), "{}", value);
}
// Reads the panel's own switch, the one EnablePanel sets, not whether its parents are active.
bool Shown(const Ref<GameObject>& g) { return g && g->ActiveSelf(); }

// The first object under `root` (itself included, inactive ones too) with the tag.
GameObject* FindTaggedUnder(GameObject* root, const char* tag) {
  // Depth first, with a parent tested before its children. Walking the transforms instead of
  // asking the world for the tag keeps the search inside the chosen layout, so a bomb in another
  // level's layout is not picked up.
  if (!root) return nullptr;
  if (root->CompareTag(tag)) return root;
  for (size_t i = 0; i < root->transform.ChildCount(); ++i)
    if (GameObject* g = FindTaggedUnder(root->transform.Child(i), tag)) return g;
  return nullptr;
}

// An object without a DamageComponent reads 0, which the Italy loss check counts as killed.
float HitPointsOf(const GameObject& g) {
  if (const auto* d = g.GetComponent<kit::DamageComponent>()) return d->hitPoints;
  return 0;
}

// Minutes and seconds, both rounded down and padded to two digits: 125.5 gives 2 and 5, shown as
// 02:05.
std::string Clock(float seconds) {
  const int m = static_cast<int>(std::floor(seconds / 60));
  const int s = static_cast<int>(std::floor(std::fmod(seconds, 60.0f)));
  return fmt::format("{:02}:{:02}", m, s);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The shared design

GameObject* MissionManager::ActiveLayout() const {
  // Level numbers start at 1 and the vector at 0, so level 3 plays Levels[2]. Zero, a negative
  // number or one past the end gives null, and callers must expect that.
  const int n = LevelNumber();
  if (n < 1 || n > static_cast<int>(Levels.size())) return nullptr;
  return Levels[n - 1].Get();
}

void MissionManager::OnCreate() {
  // The chosen layout only; a level number outside the layouts plays none.
  for (auto& root : Levels)
    if (root) root->SetActive(false);
  // Chosen only after all the layouts are switched off, so exactly one can be active.
  // OnLayoutChosen then runs before MakeSingleton, so it must not count on Instance being set.
  GameObject* layout = ActiveLayout();
  if (layout) layout->SetActive(true);
  OnLayoutChosen(LevelNumber(), layout);
  MakeSingleton();
  if (tutorialPanel)
    if (GameObject* g = tutorialPanel->transform.Find("image")) image = g->GetComponent<Image>();
  RegisterMissionHooks(GetWorld());
}

// Equips the player and opens the first panel. Without a save record the weapon choice falls back
// to 0 and the tutorial counts as unwatched. Aztec shows the tutorial or the objective; Italy
// shows the tutorial or just the HUD, as its objective panel waits for OnLookRayHit.
void MissionManager::OnFirstFrame() {
  const int n = LevelNumber();
  const SaveState* rec = Record();
  const int chosen = rec ? rec->currentWeapon : 0;
  if (kit::WeaponInventory* inv = weaponInventory.Get()) {
    if (n == 1) {
      inv->GiveAllWeaponsAndAmmo();
      if (rules_.logWeaponOnFirstLevel) GetLog().Info(fmt::format("{}", chosen));
      // Three slots past the shop weapon: level 1 lends a better gun.
      StartRoutine(inv->SelectWeapon(chosen + 5, false, false));
    } else {
      StartRoutine(inv->SelectWeapon(chosen + kit::WeaponInventory::kFirstShopSlot, false, false));
    }
  }
  EnablePanel(gamePlayPanel);
  SetMouseSensitivitySlider();
  const bool watched = rec && rec->isTutorialWatched;
  if (rules_.objectiveAtStart)
    EnablePanel(watched ? objectivePanel : tutorialPanel);
  else if (!watched)
    EnablePanel(tutorialPanel);
}

// The HUD panel is not in the list, so it stays on beneath the others, and passing gamePlayPanel
// simply closes everything above it. The HUD buttons are updated at once instead of waiting for
// the next frame.
void MissionManager::EnablePanel(GameObject* activeMenu) {
  for (const Ref<GameObject>* p : {&objectivePanel, &pausePanel, &gameWinPanel, &gameOverPanel, &refillHealthPanel,
                                   &rateUsPanel, &tutorialPanel, &loadingPanel})
    if (GameObject* g = p->Get()) g->SetActive(false);
  if (activeMenu) activeMenu->SetActive(true);
  UpdateHudButtons();
}

void MissionManager::ShowObjectivePanel() { EnablePanel(objectivePanel); }

// Keeps two tallies because the results pay differently: Win pays the summed reward, while
// ShowGameOver pays by the number of kills.
void MissionManager::CalculateReward(int enemyKilledReward) {
  reward += enemyKilledReward;
  enemyKilled += 1;
}

Routine MissionManager::ShowStatusText(std::string text) {
  SetText(statusText, text);
  co_await Seconds(0.75f);
  SetText(statusText, "");
}

void MissionManager::SetStatusText(std::string_view text) { SetText(statusText, text); }

Routine MissionManager::ShowAdsReward(std::string text) {
  Text* t = adsRewardText.Get();
  if (!t) co_return;
  t->GetGameObject().SetActive(true);
  t->text = text;
  co_await Seconds(1.5f);
  // The widget is looked up again because it may have been destroyed during the wait; the pointer
  // taken before it cannot be trusted here.
  if (Text* again = adsRewardText.Get()) {
    again->text = "";
    again->GetGameObject().SetActive(false);
  }
}

void MissionManager::UpdatePlayerHealthSlider() {
  kit::PlayerHealth* p = player.Get();
  if (!p) return;
  const VideoAdsManager* video = VideoAdsManager::Instance.Live();
  // Both bounds are exclusive: 49 or 11 hit points bring the offer, 50 or 10 do not. isShowing
  // keeps it from opening again on the next frame and tells GrantRewardedVideo to pay in health.
  // The offer comes only with a video ready, since it freezes the game.
  if (p->hitPoints < 50 && p->hitPoints > 10 && !isShowing && !isGameOver && video && video->isVideoReady) {
    isShowing = true;
    if (refillHealthPanel) refillHealthPanel->SetActive(true);
    GetWorld().SetTimeScale(0);
  }
  if (Slider* s = healthSlider.Get()) s->SetValue(p->hitPoints);
}

// Pays and saves the gold first, so it does not depend on what the player does with the panels
// that follow. A reward of 150 shows $150 and, for the doubling offer, $300. A player who has not
// rated sees the rating panel first and reaches ShowGameWin through OnLaterButton.
void MissionManager::Win() {
  SetText(rewardText, fmt::format("${}", reward));
  SetText(doubleRewardText, fmt::format("${}", 2 * reward));
  SaveState* rec = Record();
  if (rec) {
    rec->gold += reward;
    SaveRecord();
  }
  if (rec && rec->isRated) {
    // Cancelling must come before scheduling, or the new ShowGameWin call would be cancelled with
    // the old ones.
    CancelTimedCalls();
    CallAfter("ShowGameWin", 0.3f, [this] { ShowGameWin(); });
  } else {
    // Stops the Aztec countdown, which would otherwise go on changing the clock while the rating
    // panel is up.
    if (rules_.unratedWinCancels) CancelTimedCalls();
    if (rateUsPanel) rateUsPanel->SetActive(true);
  }
}

void MissionManager::ShowGameWin() {
  EnablePanel(gameWinPanel);
  GetWorld().SetTimeScale(kSlowTimeScale);
  const int n = LevelNumber();
  // Offered only where a further layout exists: with five layouts, levels 1 to 4 show the button
  // and level 5 does not.
  if (nextLevelButton) nextLevelButton->SetActive(n >= 1 && n < static_cast<int>(Levels.size()));
  PrefStore& prefs = Prefs(GetWorld());
  // With 3 stored, winning level 3 writes 4, while replaying level 2 changes nothing.
  const int stored = prefs.GetInt(rules_.progressKey);
  // Only the highest open level opens the next one.
  if (n == stored) {
    // An error left by an earlier write would look like a failure of this one, so it is cleared
    // before the write and read right after it.
    prefs.ClearLastError();
    prefs.SetInt(rules_.progressKey, stored + 1);
    // The store still holds the old level, and so does the game: nothing opens that a restart
    // would close again.
    if (!prefs.LastError().empty()) {
      GetLog().Error(fmt::format("Saving the level progress failed: {}", prefs.LastError()));
      prefs.ClearLastError();
      if (SaveManager* m = SaveManager::Instance.Live())
        m->NoteFailure("Level progress could not be saved: win this level again to open the next");
      // The panel agrees with the line: the next level is not open, so it is not offered.
      if (nextLevelButton) nextLevelButton->SetActive(false);
    }
    if (AdsManager* a = AdsManager::Instance())
      a->LogEvent(fmt::format("UserhasCompletedLevel{}{}", stored + 1, rules_.eventSuffix));
  }
  CallAfter("ShowAd", rules_.showAdDelay, [this] { ShowAd(); });
}

// The flag is set at once, although the panel comes 0.3 later, so the checks on the frames between
// cannot report a second result. The old timed calls, the countdown among them, are cancelled
// before the new one is added.
void MissionManager::Lose(const std::string& reason) {
  isGameOver = true;
  SetText(gameOverReasonText, reason);
  CancelTimedCalls();
  CallAfter("ShowGameOver", 0.3f, [this] { ShowGameOver(); });
}

void MissionManager::ShowGameOver() {
  if (rules_.slowGameOver) GetWorld().SetTimeScale(kSlowTimeScale);
  // A loss pays a flat 10 for each kill, whatever the kills were worth in `reward`: 7 kills add 70
  // gold.
  const int k = enemyKilled;
  SetText(enemyKilledText, fmt::format("Enemy Killed: {}\nReward: ${}", k, 10 * k));
  if (SaveState* rec = Record()) {
    rec->gold += 10 * k;
    SaveRecord();
  }
  EnablePanel(gameOverPanel);
  const int stored = Prefs(GetWorld()).GetInt(rules_.progressKey);
  if (AdsManager* a = AdsManager::Instance()) a->LogEvent(fmt::format("UserhasfailedLevel{}{}", stored, rules_.eventSuffix));
  CallAfter("ShowAd", rules_.showAdDelay, [this] { ShowAd(); });
}

void MissionManager::ShowAd() {
  for (MissionRules::AdCall call : rules_.showAd) Ad(call);
}

void MissionManager::SetMouseSensitivitySlider() {
  Slider* s = mouseSensitivitySlider.Get();
  const SaveState* rec = Record();
  // Writes only on a difference, so a slider that already shows the saved value is left untouched.
  if (s && rec && s->Value() != rec->mouseSensitivity) s->SetValue(rec->mouseSensitivity);
}

Routine MissionManager::LoadAsynchronously(std::string sceneName) {
  auto load = GetWorld().LoadSceneAsync(sceneName);
  if (!load) co_return;  // an unknown scene is logged by the engine; the mission stays
  if (loadingPanel) loadingPanel->SetActive(true);
  co_await Run(FollowLoad(std::move(load)));
}

// Feeds the loading bar once a frame until the load ends. A failure swaps in the menu load and the
// loop follows that one; it stops when no replacement load comes back. On success the routine
// returns with the loading panel still up.
Routine MissionManager::FollowLoad(std::shared_ptr<AsyncLoad> load) {
  while (load) {
    while (!load->IsOver()) {
      if (Slider* s = loadingSlider.Get()) s->SetValue(LoadingBarValue(load->Progress()));
      co_await NextFrame();
    }
    if (!load->Failed()) co_return;
    // The level could not be built: to the menu, which says so.
    load = LoadMenuAfterFailure(GetWorld(), *load);
  }
  if (loadingPanel) loadingPanel->SetActive(false);  // not even the menu: stay, as the log says
}

// Reloads the running scene together with an interstitial. The new manager reads the level number
// again in OnCreate, so this serves both a restart and the next level.
Routine MissionManager::LoadAsynchronously() {
  World& w = GetWorld();
  const std::string scene = w.ActiveSceneName();
  if (!rules_.reloadAdFirst) w.SetTimeScale(1);
  auto load = w.LoadSceneAsync(scene);
  if (!load) co_return;
  if (rules_.reloadAdFirst) {
    Ad(&AdsManager::ShowInterstitail);
    if (loadingPanel) loadingPanel->SetActive(true);
  } else {
    if (loadingPanel) loadingPanel->SetActive(true);
    Ad(&AdsManager::ShowInterstitail);
  }
  co_await Run(FollowLoad(std::move(load)));
}

void MissionManager::HideAds() {
  Ad(&AdsManager::hideBanner);
  Ad(&AdsManager::HideAdmobRect);
}

// Queued ads are dropped before the pause panel asks for its own; in the other order its own
// requests could be dropped too.
void MissionManager::OnPauseButton() {
  PlayClick();
  EnablePanel(pausePanel);
  GetWorld().SetTimeScale(kSlowTimeScale);
  Ad(&AdsManager::DropQueuedShows);  // only the pause panel's own ads come up over it
  Ad(&AdsManager::Mediation);
  Ad(&AdsManager::showBanner);
  if (rules_.pauseRectangle) Ad(&AdsManager::ShowAdmobRect);
}

void MissionManager::OnResumeButton() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  EnablePanel(gamePlayPanel);
  HideAds();
}

void MissionManager::OnRestartButton() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  StartRoutine(LoadAsynchronously());
  HideAds();
}

void MissionManager::OnHomeButton() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  StartRoutine(LoadAsynchronously(kSceneMainMenu));
  HideAds();
}

// The Aztec clock starts only on this confirmation, so time spent reading the tutorial and the
// objective costs nothing.
void MissionManager::OnOkayButton() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  EnablePanel(gamePlayPanel);
  if (rules_.countdown) StartCountdown();
  HideAds();
}

// Carries on from the rating panel to the win panel, also when called by OnRateButton. Any
// cancelling comes before the new call is scheduled, so that call survives.
void MissionManager::OnLaterButton() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  if (rules_.laterCancels) CancelTimedCalls();
  CallAfter("ShowGameWin", 0.3f, [this] { ShowGameWin(); });
}

void MissionManager::OnRateButton() {
  if (SaveState* rec = Record()) {
    rec->isRated = true;
    SaveRecord();
  }
  Application& app = Application::Of(GetWorld());
  app.OpenURL(GetExternalPages().storeDetailsPrefix + app.packageIdentifier);
  OnLaterButton();
}

void MissionManager::OnMouseSensitivitySlider(float value) {
  KeepSensitivity(value, mouseSensitivitySlider.Get());
}

// With four pictures, three presses move the index from 0 to 3. The third one also reveals the
// start button, and a fourth returns early without reading past the end.
void MissionManager::OnNextButton() {
  PlayClick();
  // On the last picture there is nothing further to show.
  if (tutorialIndex + 1 >= static_cast<int>(tutorialImages.size())) return;
  tutorialIndex += 1;
  if (Image* i = image.Get()) i->sprite = tutorialImages[tutorialIndex];
  if (tutorialIndex + 1 == static_cast<int>(tutorialImages.size()) && startButton)
    startButton->GetGameObject().SetActive(true);
  HideAds();
}

void MissionManager::OnStartButton() {
  PlayClick();
  if (SaveState* rec = Record()) {
    rec->isTutorialWatched = true;
    SaveRecord();
  }
  // Closed directly, not through EnablePanel. Where no objective follows, as in Italy, the next
  // UpdateControls frees the HUD buttons and locks the pointer.
  if (tutorialPanel) tutorialPanel->SetActive(false);
  if (rules_.startShowsObjective) EnablePanel(objectivePanel);
}

void MissionManager::OnWatchVideoButton() { Ad(&AdsManager::ShowRewardedAd); }

// The level number lives outside the scene, so raising it and loading the same scene again plays
// the next layout.
void MissionManager::ON_Level_next_Button() {
  GetWorld().SetTimeScale(1);
  PlayClick();
  *rules_.levelNumber += 1;
  StartRoutine(LoadAsynchronously());
  HideAds();
}

// Runs every frame, but touches a text only when its number differs from the one last shown.
// Without an inventory the grenade count reads 0.
void MissionManager::UpdateCounters() {
  const int e = static_cast<int>(enemies.size());
  if (e != shownEnemies_) {
    SetNumberText(enemyCounterText, e);
    shownEnemies_ = e;
  }
  const int g = weaponInventory ? weaponInventory->grenades : 0;
  if (g != shownGrenades_) {
    SetNumberText(grenadeAmountText, g);
    shownGrenades_ = g;
  }
}

// Polled each frame; clearing the flag makes one watched video pay once. After a win it tops up
// the reward, during play it gives health if the refill offer was made, and otherwise grenades.
// The time scale goes back to 1 because the refill offer froze it.
void MissionManager::GrantRewardedVideo() {
  VideoAdsManager* video = VideoAdsManager::Instance.Live();
  if (!video || !video->isVideoWatched) return;
  GetWorld().SetTimeScale(1);
  video->isVideoWatched = false;
  std::string message;
  if (isGameWin) {
    // Paid again on every video: the win reward a second time.
    if (SaveState* rec = Record()) {
      // Win has already paid the reward once, so the net change is one more: for 150, taking 150
      // and adding 300 brings the total paid to 300, the sum named in the message.
      rec->gold -= reward;
      rec->gold += 2 * reward;
      SaveRecord();
    }
    message = fmt::format("Congrats, You Got {}Cash!", 2 * reward);
  } else {
    EnablePanel(gamePlayPanel);
    if (isShowing) {
      if (kit::PlayerHealth* p = player.Get()) p->hitPoints = p->maximumHitPoints;
      message = "Congrats, Your Health is Refilled!";
    } else {
      if (weaponInventory) weaponInventory->AddGrenades(5);
      message = "Congrats, You Got 5 Grenades!";
    }
    Ad(&AdsManager::hideBanner);
  }
  StartRoutine(ShowAdsReward(std::move(message)));
}

void MissionManager::RefreshTagged(const char* tag, std::vector<Ref<GameObject>>& out, uint64_t& seen) {
  World& w = GetWorld();
  // The list is rebuilt only when the tag's version has moved, so most frames cost one comparison.
  // Each list needs its own `seen` value. Between rebuilds an entry may read empty, which is why
  // the loops over these lists test for null.
  const uint64_t version = w.TagVersion(tag);
  if (version == seen) return;
  seen = version;
  out.clear();
  // A tagged body part belongs to its NPC; the NPC is counted once.
  w.ForEachWithTag(tag, [&](GameObject& g) {
    if (!g.GetComponent<kit::HitBox>()) out.emplace_back(&g);
  });
}

// The pointer state is worked out after the key is handled, so a pause or resume moves the pointer
// in the same frame.
void MissionManager::UpdateControls() {
  World& w = GetWorld();
  Input& input = Input::Of(w);
  // Escape (the window's pause key) pauses play and resumes from the pause panel.
  if (input.GetButtonDown(kPauseButton)) {
    if (Shown(pausePanel)) OnResumeButton();
    else if (!AnyPanelShown() && !isGameWin && !isGameOver) OnPauseButton();
  }
  // The mouse looks around while nothing but the HUD is up; panels want the pointer.
  const bool playing = !AnyPanelShown();
  input.cursorLocked = playing;
  input.cursorVisible = !playing;
  UpdateHudButtons();
}

// EnablePanel calls this at once and UpdateControls calls it each frame. The second call catches
// panels switched with SetActive directly, such as the refill and rating panels. The early return
// leaves the buttons alone while nothing has changed.
void MissionManager::UpdateHudButtons() {
  // A panel over the HUD takes the presses; the HUD's own buttons wait under it.
  const bool playing = !AnyPanelShown();
  if (playing == hudPlaying_) return;
  for (const Ref<Button>& b : hudButtons)
    if (b) b->interactable = playing;
  hudPlaying_ = playing;
}

// The list must match the one in EnablePanel: a panel missing here would leave the HUD live
// beneath it, and one missing there would never be closed by a switch.
bool MissionManager::AnyPanelShown() const {
  for (const Ref<GameObject>* p : {&objectivePanel, &pausePanel, &gameWinPanel, &gameOverPanel, &refillHealthPanel,
                                   &rateUsPanel, &tutorialPanel, &loadingPanel})
    if (Shown(*p)) return true;
  return false;
}

void MissionManager::OnDestroy() {
  // The menu after a mission wants its pointer back.
  Input& input = Input::Of(GetWorld());
  input.cursorLocked = false;
  input.cursorVisible = true;
}

// ---------------------------------------------------------------------------------------
// Aztec: the bomb

void CT_AztecManager::MakeSingleton() {
  if (Instance && Instance.Get() != this) {
    GetGameObject().Destroy();
    return;
  }
  Instance = this;
}

// Levels_time is matched to the layouts by position, so level 2 takes its second entry. With no
// layout, or no entry for the level, `time` keeps the value it had.
void CT_AztecManager::OnLayoutChosen(int n, GameObject* layout) {
  if (n >= 1 && n <= static_cast<int>(Levels_time.size()) && layout) time = Levels_time[n - 1];
  if (GameObject* b = FindTaggedUnder(layout, kTagBomb)) bomb = b;
}

void CT_AztecManager::OnCreate() {
  MissionManager::OnCreate();
  if (player) playerInput = player->GetGameObject().GetComponent<kit::InputControl>();
}

// The loss check comes before the win check, so if both fall due in one frame the loss stands. The
// meter is filled after both, so a bomb finished in this frame wins in the next, provided the
// player and the clock last until then.
void CT_AztecManager::OnFrame() {
  UpdatePlayerHealthSlider();
  CheckGameOver();
  CheckGameWin();
  DecreaseBombSlider();
  RefreshTagged(kTagBadNpc, enemies, enemiesSeen);
  UpdateCounters();
  GrantRewardedVideo();
  UpdateControls();
  // The action button only while there is something to use (an ally to command).
  if (playerInput && player)
    if (const auto* pc = player->GetGameObject().GetComponent<kit::PlayerComponent>())
      playerInput->useButtonShown = UseOffered(*pc);
}

void CT_AztecManager::StartCountdown() {
  // Confirming the objective again must not add a second countdown.
  if (HasTimedCall("Timer")) return;
  CallRepeating("Timer", 1, 1, [this] { Timer(); });
}

// Takes one off per call. At 20 only the clock changes; from 19 down the alert line repeats the
// time, as in "TIME LEFT: 00:19". The loss itself is left to CheckGameOver.
void CT_AztecManager::Timer() {
  GetLog().Info("timebc");
  time -= 1;
  const std::string shown = Clock(time);
  SetText(timeText, shown);
  if (time < 20) SetText(alertText, "TIME LEFT: " + shown);
}

// Fills by `speed` per second while the defuse button is held. Letting go only hides the meter:
// its value stays, so the next hold carries on from there.
void CT_AztecManager::DecreaseBombSlider() {
  Slider* s = bombSlider.Get();
  if (!s) return;
  const bool held = playerInput && playerInput->defuseHold;
  if (held && s->Value() != s->maxValue) {
    s->GetGameObject().SetActive(true);
    s->SetValue(s->Value() + GetTime().deltaTime * speed);
  } else {
    s->GetGameObject().SetActive(false);
  }
}

void CT_AztecManager::CheckGameOver() {
  if (isGameWin) return;  // the first result stands
  // Lose sets isGameOver, so when the player dies as the time runs out, the second test is skipped
  // and the first reason is the one shown.
  if (!isGameOver && player && player->hitPoints <= 1) Lose("You were Killed in Action!");
  if (!isGameOver && time <= 1) Lose("Bomb has been Exploded!");
}

void CT_AztecManager::CheckGameWin() {
  if (isGameWin || isGameOver) return;
  const Slider* s = bombSlider.Get();
  // The same comparison with maxValue that ends the filling in DecreaseBombSlider; both must agree
  // on what a full meter is.
  if (!s || s->Value() != s->maxValue) return;
  if (bomb) bomb->SetActive(false);
  isGameWin = true;
  Win();
}

// ---------------------------------------------------------------------------------------
// Italy: the hostage

void CT_ItalyManager::MakeSingleton() {
  if (Instance && Instance.Get() != this) {
    GetGameObject().Destroy();
    return;
  }
  Instance = this;
}

void CT_ItalyManager::OnCreate() {
  MissionManager::OnCreate();
  // Nothing to act on until a civilian is in sight.
  if (player)
    if (auto* in = player->GetGameObject().GetComponent<kit::InputControl>()) in->useButtonShown = false;
}

void CT_ItalyManager::OnLayoutChosen(int, GameObject* layout) {
  if (layout)
    if (auto* trigger = layout->GetComponentInChildren<CT_ItalyVictroyTrigger>(true)) goalArea = &trigger->GetGameObject();
  // Closed until the player first aims at a civilian.
  if (goalArea) goalArea->SetActive(false);
}

// The tagged lists are refreshed first, so the loss check sees the current civilians. There is no
// win check here: that comes from the goal trigger.
void CT_ItalyManager::OnFrame() {
  RefreshTagged(kTagCivilian, Civillian, civiliansSeen);
  RefreshTagged(kTagBadNpc, enemies, enemiesSeen);
  UpdatePlayerHealthSlider();
  CheckGameOver();
  UpdateCounters();
  GrantRewardedVideo();
  UpdateControls();
}

void CT_ItalyManager::CheckGameOver() {
  if (isGameWin) return;  // the first result stands
  if (!isGameOver && player && player->hitPoints <= 1) Lose("Hostage wasn't Escorted!");
  for (const Ref<GameObject>& civ : Civillian) {
    const GameObject* g = civ.Get();
    // One dead civilian loses the mission, even while others live. The flag is tested inside the
    // loop because Lose sets it, so a second casualty does not report again.
    if (g && !isGameOver && HitPointsOf(*g) <= 1) Lose("Hostage was Killed!");
  }
}

void CT_ItalyManager::CheckGameWin() {
  if (isGameOver) return;  // the first result stands
  // Any civilian still standing will do, following or not.
  for (const Ref<GameObject>& civ : Civillian) {
    const GameObject* g = civ.Get();
    // The isGameWin test makes the first civilian that qualifies the only one to pay, however many
    // are left.
    if (g && HitPointsOf(*g) >= 0 && !isGameWin) {
      isGameWin = true;
      Win();
    }
  }
}

// The trigger's own flag makes it work once, so walking out and in again does not ask the manager
// a second time. The dump reports this flag as goalUsed.
void CT_ItalyVictroyTrigger::OnTriggerEntry(Collider& other) {
  if (!other.GetGameObject().CompareTag(kTagPlayer) || isGameWin) return;
  isGameWin = true;
  if (CT_ItalyManager* m = CT_ItalyManager::Instance.Get()) m->CheckGameWin();
}

// ---------------------------------------------------------------------------------------
// The kit's hooks

MissionManager* ActiveMissionManager(World& world) {
  // Each scene outside Italy falls through to the Aztec instance, which reads null when no such
  // manager lives.
  if (world.ActiveSceneName() == kSceneItaly) return CT_ItalyManager::Instance.Get();
  return CT_AztecManager::Instance.Get();
}

// In Aztec the ray only decides whether the defuse button shows. In Italy a civilian in view shows
// the use button, opens the goal area and, while use is held, is told to follow. A hit without an
// object hides the button in either mission.
void OnLookRayHit(kit::PlayerComponent& player, const RaycastHit& hit) {
  World& world = player.GetWorld();
  kit::InputControl* in = player.input.Get();
  const GameObject* g = hit.gameObject;
  const std::string& scene = world.ActiveSceneName();
  if (scene == kSceneAztec) {
    if (in) in->defuseButtonShown = g && g->CompareTag(kTagBomb);
    return;
  }
  if (scene != kSceneItaly) return;
  if (!g || !g->CompareTag(kTagCivilian)) {
    if (in) in->useButtonShown = false;
    return;
  }
  if (in) in->useButtonShown = true;
  CT_ItalyManager* manager = CT_ItalyManager::Instance.Get();
  if (manager && manager->goalArea) manager->goalArea->SetActive(true);
  if (in && in->useHold) SetFollowPlayer(*hit.gameObject);
  // firstSight is kept on the player, so the objective panel opens on the first civilian seen and
  // not on each later look.
  if (!player.firstSight) {
    player.firstSight = true;
    if (manager) manager->EnablePanel(manager->objectivePanel);
  }
}

// The hooks capture the world and look the manager up on each call, so they hold no pointer to a
// manager that a scene change may have destroyed.
void RegisterMissionHooks(World& world) {
  kit::KitHooks& hooks = kit::KitHooks::Of(world);
  World* w = &world;
  hooks.reportKill = [w](kit::DamageComponent&, int reward) {
    if (MissionManager* m = ActiveMissionManager(*w)) m->CalculateReward(reward);
  };
  hooks.showStatusText = [w](std::string_view text) {
    if (MissionManager* m = ActiveMissionManager(*w)) m->SetStatusText(text);
  };
  hooks.enemiesMayFire = [w] {
    const MissionManager* m = ActiveMissionManager(*w);
    // With no manager enemies may fire; with one, they hold fire as soon as either result is set,
    // before its panel appears.
    return !m || !(m->isGameWin || m->isGameOver);
  };
  hooks.lookRayHit = [](kit::PlayerComponent& player, const RaycastHit& hit) { OnLookRayHit(player, hit); };
}

}  // namespace ct::game
