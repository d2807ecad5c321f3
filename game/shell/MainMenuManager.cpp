#include "game/shell/MainMenuManager.h"

#include "engine/app/App.h"
#include "engine/input/Input.h"
#include "game/ads/AdsManager.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"
#include "game/shell/Preloader.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"

namespace ct::game {

namespace {
ExternalPages gPages;

// A missing process-wide component is logged by its accessor and the step is skipped.
SaveManager* Saves() { return SaveManager::Instance.Live(); }
AdsManager* Ads() { return AdsManager::Instance(); }
}  // namespace

const ExternalPages& GetExternalPages() { return gPages; }
void SetExternalPages(ExternalPages pages) { gPages = std::move(pages); }

void MainMenuManager::OnCreate() {
  if (Instance && Instance.Get() != this) {
    GetGameObject().Destroy();
    return;
  }
  Instance = this;
  EnablePanel(mainMenuPanel);
  if (AdsManager* a = Ads()) a->LogEvent("MainPanel");
}

void MainMenuManager::OnFirstFrame() {
  GetWorld().SetTimeScale(1);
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
  EnablePanel(weaponSelectionPanel);
  if (AdsManager* a = Ads()) a->HideAdmobRect();
}

void MainMenuManager::OnCounterTerroristButton() {
  PlayClick();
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
  if (settingPanel) settingPanel->SetActive(true);
  if (AdsManager* a = Ads()) {
    a->Mediation();
    a->LogEvent("SettingPanel");
  }
}

void MainMenuManager::OnSetQuality(float qualityIndex) {
  if (SaveManager* m = Saves()) {
    m->state.quality = qualityIndex;
    m->Save();
  }
  Application::Of(GetWorld()).SetQualityLevel(static_cast<int>(qualityIndex));  // truncated toward zero
}

void MainMenuManager::OnMusicButton(float volume) {
  if (SaveManager* m = Saves()) {
    m->state.music = volume;
    m->Save();
  }
  if (_audio) _audio->volume = volume;
}

void MainMenuManager::OnSoundButton(float volume) {
  if (SaveManager* m = Saves()) {
    m->state.sound = volume;
    m->Save();
  }
  if (SoundManager* s = SoundManager::Instance.Live())
    if (s->_audio) s->_audio->volume = volume;
}

void MainMenuManager::OnExitButton() {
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

void MainMenuManager::EnablePanel(GameObject* activeMenu) {
  for (auto* panel : {&mainMenuPanel, &weaponSelectionPanel, &missionSelectionPanel, &settingPanel, &exitPanel,
                      &loadingPanel})
    if (*panel) (*panel)->SetActive(false);
  if (activeMenu) activeMenu->SetActive(true);
}

void MainMenuManager::SetSliderValues() {
  SaveManager* m = Saves();
  if (!m) return;
  const SaveState& s = m->state;
  // Only where they differ: setting a slider reports to its handler, which applies and saves.
  if (qualitySlider && qualitySlider->Value() != s.quality) qualitySlider->SetValue(s.quality);
  if (musicSlider && musicSlider->Value() != s.music) musicSlider->SetValue(s.music);
  if (soundSlider && soundSlider->Value() != s.sound) soundSlider->SetValue(s.sound);
}

void MainMenuManager::LoadScene(const std::string& sceneName) { StartRoutine(LoadAsynchronously(sceneName)); }

void MainMenuManager::ShowAd() {
  if (AdsManager* a = Ads()) a->Mediation();
}

void MainMenuManager::ChangeLoadingSprites() {
  SaveManager* m = Saves();
  if (!m) return;
  const SaveState& s = m->state;
  if (s.currentMission != 0 && s.currentMission != 1) return;
  // Long arithmetic: a stored mode can be any int.
  long long index = static_cast<long long>(s.currentMission) + 2LL * s.currentMode;
  if (index >= 0 && index < static_cast<long long>(loadingSprites.size()) && loadingSprites[index])
    loadingSprites[index]->SetActive(true);
}

void MainMenuManager::ShowAdAfterLoad(std::shared_ptr<AsyncLoad> load) {
  // The menu is destroyed in the frame the loaded scene activates, before it could see the
  // load done, so the ad that follows the load is timed from an object that outlives it.
  if (!followUp_) {
    GameObject* carrier = GetWorld().PersistentScene().CreateObject("menuLoadFollowUp");
    followUp_ = carrier->AddComponent<LoadFollowUp>();
  }
  followUp_->Watch(std::move(load));
}

void LoadFollowUp::Watch(std::shared_ptr<AsyncLoad> load) {
  CancelTimedCalls();  // a newer load replaces the one that was watched
  load_ = std::move(load);
  scheduled_ = false;
}

void LoadFollowUp::OnFrame() {
  if (scheduled_ || !load_ || !load_->IsDone()) return;
  scheduled_ = true;
  load_.reset();
  CallAfter("ShowAd", 0.1f, [this] {
    if (AdsManager* a = Ads()) a->Mediation();  // what the menu's ShowAd does
    GetGameObject().Destroy();
  });
}

Routine MainMenuManager::LoadAsynchronously(std::string sceneName) {
  auto load = GetWorld().LoadSceneAsync(sceneName);
  if (!load) co_return;  // an unknown scene is logged by the engine; the menu stays
  ShowAdAfterLoad(load);
  ChangeLoadingSprites();
  if (loadingPanel) loadingPanel->SetActive(true);
  // Ends with the load; ShowAd 0.1 s later is run by the follow-up above.
  while (!load->IsDone()) {
    if (loadingSlider) loadingSlider->SetValue(LoadingBarValue(load->Progress()));
    co_await NextFrame();
  }
}

Routine MainMenuManager::ShowRewardText() {
  if (!adsRewardText) co_return;
  adsRewardText->GetGameObject().SetActive(true);
  adsRewardText->text = "Congrats, You Got 500 Cash!";
  co_await Seconds(1.5f);
  adsRewardText->text = "";
  adsRewardText->GetGameObject().SetActive(false);
}

}  // namespace ct::game
