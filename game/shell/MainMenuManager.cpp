/*
 * Drives the main menu: button handlers switch panels, change the save record, open web pages and
 * start scene loads. A load runs as a routine that moves the loading bar frame by frame and brings
 * a menu panel back with a message if it fails. A failure noted before this menu exists waits in
 * pendingLoadFailure until OnCreate shows it. Save and ad calls are skipped when their manager is
 * absent, so the menu still works without them.
 */
#include "game/shell/MainMenuManager.h"

#include <fmt/format.h>

#include "engine/app/App.h"
#include "engine/input/Input.h"
#include "game/ads/AdsManager.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"
#include "game/shell/MapManager.h"
#include "game/shell/Preloader.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"

namespace ct::game {

namespace {
// Read at the moment a button is pressed, so pages set later apply from the next press.
ExternalPages gPages;

// A missing process-wide component is logged by its accessor and the step is skipped.
SaveManager* Saves() { return SaveManager::Instance.Live(); }
AdsManager* Ads() { return AdsManager::Instance(); }
}  // namespace

const ExternalPages& GetExternalPages() { return gPages; }
void SetExternalPages(ExternalPages pages) { gPages = std::move(pages); }

void MainMenuManager::OnCreate() {
  // A second menu destroys its own object and returns before it touches Instance or the panels, so
  // the first one stays in charge.
  if (Instance && Instance.Get() != this) {
    GetGameObject().Destroy();
    return;
  }
  Instance = this;
  EnablePanel(mainMenuPanel);
  if (AdsManager* a = Ads()) a->LogEvent("MainPanel");
  // Must follow EnablePanel, which hides the failure panel. Clearing the text keeps the next menu
  // from showing the same failure again.
  if (!pendingLoadFailure.empty()) {
    ShowLoadFailure(pendingLoadFailure);
    pendingLoadFailure.clear();
  }
}

void MainMenuManager::OnFirstFrame() {
  GetWorld().SetTimeScale(1);
  // Fetched before SetSliderValues, because moving the music slider can run OnMusicButton, which
  // sets the volume on this source.
  _audio = GetGameObject().GetComponent<AudioSource>();
  SetSliderValues();
}

void MainMenuManager::OnFrame() {
  Input& input = Input::Of(GetWorld());
  if (input.GetKeyDown(Key::L)) {
    input.cursorLocked = true;
    input.cursorVisible = false;
  }
  if (input.GetKeyDown(Key::U)) {
    input.cursorLocked = false;
    input.cursorVisible = true;
  }
}

void MainMenuManager::OnMissionsButton() {
  PlayClick();
  EnablePanel(missionSelectionPanel);
  if (AdsManager* a = Ads()) {
    a->ShowAdmobRect();
    a->Mediation();
    a->LogEvent("MissionPanel");
  }
}

void MainMenuManager::OnWeaponsButton() {
  PlayClick();
  EnablePanel(weaponSelectionPanel);
  if (AdsManager* a = Ads()) {
    a->HideAdmobRect();
    a->Mediation();
    a->LogEvent("WeapomPanel");
  }
}

void MainMenuManager::On_back_Mission_selection_Button() {
  PlayClick();
  // Back leads to the weapon panel, not to the main panel.
  EnablePanel(weaponSelectionPanel);
  if (AdsManager* a = Ads()) a->HideAdmobRect();
}

void MainMenuManager::OnCounterTerroristButton() {
  PlayClick();
  // Changes the record in memory without calling Save. ChangeLoadingSprites later uses the mode to
  // pick the loading picture.
  if (SaveManager* m = Saves()) m->state.currentMode = 0;
  EnablePanel(missionSelectionPanel);
}

void MainMenuManager::OnTerroristButton() {
  PlayClick();
  if (SaveManager* m = Saves()) m->state.currentMode = 1;
  EnablePanel(missionSelectionPanel);
}

void MainMenuManager::OnRateButton() {
  Application& app = Application::Of(GetWorld());
  app.OpenURL(GetExternalPages().storeDetailsPrefix + app.packageIdentifier);
}

void MainMenuManager::OnPrivacyPolicy_Button() { Application::Of(GetWorld()).OpenURL(GetExternalPages().privacyPolicy); }

void MainMenuManager::OnMoreButton() { Application::Of(GetWorld()).OpenURL(GetExternalPages().developerPage); }

void MainMenuManager::OnSettingButton() {
  PlayClick();
  // Opened without EnablePanel, so the panel that was showing stays active underneath.
  if (settingPanel) settingPanel->SetActive(true);
  if (AdsManager* a = Ads()) {
    a->Mediation();
    a->LogEvent("SettingPanel");
  }
}

// A setting the store refused is not taken: the record and the slider go back to the stored
// value and the screen's save notice says so.
bool MainMenuManager::KeepSetting(float SaveState::*field, float value, Slider* slider) {
  SaveManager* m = Saves();
  // Without a save manager there is nothing to refuse the value, so true lets the caller apply it
  // for this session.
  if (!m) return true;
  const float before = m->state.*field;
  // Save takes no value, so the record has to hold the new one before the call. If music goes from
  // 0.8 to 0.5 and the save is refused, the field and the slider both return to 0.8.
  m->state.*field = value;
  if (m->Save()) return true;
  m->state.*field = before;
  // A plain SetValue would report to the handler, which would call KeepSetting again and try
  // another save.
  if (slider) slider->SetValueWithoutNotify(before);
  m->NoteFailure("Setting could not be saved: it is back to its stored value");
  return false;
}

void MainMenuManager::OnSetQuality(float qualityIndex) {
  // The record keeps the float as given, while the engine gets the whole number: 2.7 is stored as
  // 2.7 and applied as level 2.
  if (!KeepSetting(&SaveState::quality, qualityIndex, qualitySlider.Get())) return;
  Application::Of(GetWorld()).SetQualityLevel(static_cast<int>(qualityIndex));  // truncated toward zero
}

void MainMenuManager::OnMusicButton(float volume) {
  // Returning here leaves the volume alone, so what is heard still matches the restored record.
  if (!KeepSetting(&SaveState::music, volume, musicSlider.Get())) return;
  if (_audio) _audio->volume = volume;
}

void MainMenuManager::OnSoundButton(float volume) {
  if (!KeepSetting(&SaveState::sound, volume, soundSlider.Get())) return;
  if (SoundManager* s = SoundManager::Instance.Live())
    if (s->_audio) s->_audio->volume = volume;
}

void MainMenuManager::OnExitButton() {
  // Shown over the current panel. OnNoButton closes it through EnablePanel.
  if (exitPanel) exitPanel->SetActive(true);
  PlayClick();
  if (AdsManager* a = Ads()) a->Mediation();
}

void MainMenuManager::OnNoButton() {
  EnablePanel(mainMenuPanel);
  PlayClick();
  if (AdsManager* a = Ads()) a->ShowAdmobRect();
}

void MainMenuManager::OnYesButton() { Application::Of(GetWorld()).Quit(); }

void MainMenuManager::OnWatchVideoButton() {
  if (VideoAdsManager* v = VideoAdsManager::Instance.Live()) v->ShowNetRewardedVideoAd();
}

void MainMenuManager::OnSurvivalButton() {
  PlayClick();
  if (AdsManager* a = Ads()) a->LogEvent("SurvivalMode");
  LoadScene(kSceneSurvival);
}

// Switches the panels off first and the wanted one on last, since that one is normally in the list
// too. Null leaves them all closed. A failure message must be shown after this call, or it is
// hidden again.
void MainMenuManager::EnablePanel(GameObject* activeMenu) {
  for (auto* panel : {&mainMenuPanel, &weaponSelectionPanel, &missionSelectionPanel, &settingPanel, &exitPanel,
                      &loadingPanel})
    if (*panel) (*panel)->SetActive(false);
  if (loadFailedPanel) loadFailedPanel->SetActive(false);
  if (activeMenu) activeMenu->SetActive(true);
}

void MainMenuManager::SetSliderValues() {
  SaveManager* m = Saves();
  // Without a record the sliders keep the values they already have.
  if (!m) return;
  const SaveState& s = m->state;
  // Only where they differ: setting a slider reports to its handler, which applies and saves.
  if (qualitySlider && qualitySlider->Value() != s.quality) qualitySlider->SetValue(s.quality);
  if (musicSlider && musicSlider->Value() != s.music) musicSlider->SetValue(s.music);
  if (soundSlider && soundSlider->Value() != s.sound) soundSlider->SetValue(s.sound);
}

// Returns while the load is still under way; the routine carries on over later frames.
void MainMenuManager::LoadScene(const std::string& sceneName) { StartRoutine(LoadAsynchronously(sceneName)); }

void MainMenuManager::ShowAd() {
  if (AdsManager* a = Ads()) a->Mediation();
}

void MainMenuManager::ChangeLoadingSprites() {
  SaveManager* m = Saves();
  if (!m) return;
  const SaveState& s = m->state;
  // Each mode has two pictures, so a higher mission number would run into the next mode's: mission
  // 2 of mode 0 would give index 2, which is mission 0 of mode 1.
  if (s.currentMission != 0 && s.currentMission != 1) return;
  // Long arithmetic: a stored mode can be any int.
  long long index = static_cast<long long>(s.currentMission) + 2LL * s.currentMode;
  // Mission 1 in mode 1 gives 1 + 2 * 1 = 3. A mode of -1 gives a negative index and shows no
  // picture.
  if (index >= 0 && index < static_cast<long long>(loadingSprites.size()) && loadingSprites[index])
    loadingSprites[index]->SetActive(true);
}

std::string LoadFailureText(const std::string& sceneName) {
  if (sceneName == kSceneAztec || sceneName == kSceneItaly) {
    bool aztec = sceneName == kSceneAztec;
    // The mission numbers are static, so the text can be built with no menu alive. A number
    // outside 1 to 5 is reported as level 1.
    int n = aztec ? MapManager::mission_number_aztec : MapManager::Mission_number_italy;
    return fmt::format("{} level {} could not be loaded: its file is broken.", aztec ? "Aztec" : "Italy",
                       n >= 1 && n <= 5 ? n : 1);
  }
  if (sceneName == kSceneSurvival) return "The survival arena could not be loaded: its file is broken.";
  return fmt::format("'{}' could not be loaded.", sceneName);
}

std::shared_ptr<AsyncLoad> LoadMenuAfterFailure(World& world, const AsyncLoad& failed) {
  // If the menu itself failed, loading it again could repeat without end, so null is returned and
  // no new load starts.
  if (failed.SceneName() == kSceneMainMenu) return nullptr;
  // Set before the load starts, so the text is in place when the new menu's OnCreate looks for it.
  MainMenuManager::pendingLoadFailure = LoadFailureText(failed.SceneName());
  return world.LoadSceneAsync(kSceneMainMenu);
}

void MainMenuManager::ShowLoadFailure(const std::string& text) {
  if (Text* t = loadFailedText.Get()) t->text = text;
  if (loadFailedPanel) loadFailedPanel->SetActive(true);
}

void MainMenuManager::OnLoadFailed(const std::string& sceneName) {
  // Back where the player asked for it: the level buttons for a mission, else the main panel.
  for (const Ref<GameObject>& pic : loadingSprites)
    if (pic) pic->SetActive(false);
  // EnablePanel does not touch the loading pictures, so they are switched off separately above;
  // otherwise a later load in another mode would show two at once.
  bool mission = sceneName == kSceneAztec || sceneName == kSceneItaly;
  EnablePanel(mission ? missionSelectionPanel : mainMenuPanel);
  ShowLoadFailure(LoadFailureText(sceneName));
}

// The name is taken by value because the routine outlives the LoadScene call, and a reference
// could dangle after the first wait.
Routine MainMenuManager::LoadAsynchronously(std::string sceneName) {
  // A null result returns before any panel has changed.
  auto load = GetWorld().LoadSceneAsync(sceneName);
  if (!load) co_return;  // an unknown scene is logged by the engine; the menu stays
  // The menu's ShowAd after the load would come up over the new scene's first moments: it
  // belongs to the menu, whose objects are gone by then, so it is not run (docs/ads.md).
  ChangeLoadingSprites();
  if (loadFailedPanel) loadFailedPanel->SetActive(false);
  if (loadingPanel) loadingPanel->SetActive(true);
  // Ends on success and on failure alike, which is why Failed is asked afterwards. The wait in the
  // body gives one bar update per frame.
  while (!load->IsOver()) {
    if (loadingSlider) loadingSlider->SetValue(LoadingBarValue(load->Progress()));
    co_await NextFrame();
  }
  // The engine logged what failed (file, place, key); the player gets the menu back.
  if (load->Failed()) OnLoadFailed(sceneName);
}

Routine MainMenuManager::ShowRewardText() {
  if (!adsRewardText) co_return;
  adsRewardText->GetGameObject().SetActive(true);
  adsRewardText->text = "Congrats, You Got 500 Cash!";
  co_await Seconds(1.5f);
  // Emptied before hiding, because the next run activates the object before it sets the text.
  adsRewardText->text = "";
  adsRewardText->GetGameObject().SetActive(false);
}

}  // namespace ct::game
