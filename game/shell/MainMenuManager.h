// The "MainMenu" scene's controller: switches the menu panels, records the side and the
// settings, opens the external pages, quits, starts the video network's rewarded video and
// loads the next scene with its loading routine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "engine/ui/UI.h"

namespace ct::game {

// The addresses the menu and the rate-us panel open; they come from the content settings.
struct ExternalPages {
  std::string storeDetailsPrefix;  // followed by the package identifier
  std::string privacyPolicy;
  std::string developerPage;
};
const ExternalPages& GetExternalPages();
void SetExternalPages(ExternalPages pages);

// Runs the menu's ShowAd 0.1 s after a load the menu started is done, in whatever scene is
// active then; lives in the persistent scene and removes itself afterwards.
class LoadFollowUp : public Component {
 public:
  CT_COMPONENT(LoadFollowUp)
  void Watch(std::shared_ptr<AsyncLoad> load);
  void OnFrame() override;

 private:
  std::shared_ptr<AsyncLoad> load_;
  bool scheduled_ = false;
};

class MainMenuManager : public Component {
 public:
  CT_COMPONENT(MainMenuManager)
  static inline Ref<MainMenuManager> Instance;

  Ref<AudioSource> _audio;
  Ref<GameObject> mainMenuPanel, weaponSelectionPanel, missionSelectionPanel, settingPanel, exitPanel, loadingPanel;
  Ref<Text> adsRewardText;
  Ref<Slider> loadingSlider;
  Ref<Slider> qualitySlider, musicSlider, soundSlider;
  std::vector<Ref<GameObject>> loadingSprites;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnFrame() override;

  // Button and slider handlers.
  void OnMissionsButton();
  void OnWeaponsButton();
  void On_back_Mission_selection_Button();
  void OnCounterTerroristButton();
  void OnTerroristButton();
  void OnRateButton();
  void OnPrivacyPolicy_Button();
  void OnMoreButton();
  void OnSettingButton();
  void OnSetQuality(float qualityIndex);
  void OnMusicButton(float volume);
  void OnSoundButton(float volume);
  void OnExitButton();
  void OnNoButton();
  void OnYesButton();
  void OnWatchVideoButton();
  // The survival arena, straight from the main menu.
  void OnSurvivalButton();

  void EnablePanel(GameObject* activeMenu);
  void EnablePanel(const Ref<GameObject>& activeMenu) { EnablePanel(activeMenu.Get()); }
  void SetSliderValues();
  void LoadScene(const std::string& sceneName);
  void ShowAd();
  void ChangeLoadingSprites();

  // The watch-video confirmation line; nothing in the menu starts it.
  Routine ShowRewardText();

 private:
  Routine LoadAsynchronously(std::string sceneName);
  void ShowAdAfterLoad(std::shared_ptr<AsyncLoad> load);
  static inline Ref<LoadFollowUp> followUp_;
};

}  // namespace ct::game
