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
#include "game/shell/SaveState.h"

namespace ct::game {

// The addresses the menu and the rate-us panel open; they come from the content settings.
struct ExternalPages {
  std::string storeDetailsPrefix;  // followed by the package identifier
  std::string privacyPolicy;
  std::string developerPage;
};
const ExternalPages& GetExternalPages();
void SetExternalPages(ExternalPages pages);

// What the player is told when the scene a load was for could not be built ("Aztec level 3
// could not be loaded: ..."); the menu names the level from the map's level numbers.
std::string LoadFailureText(const std::string& sceneName);
// A load started outside the menu (a mission's next level, a restart) failed: the menu is
// loaded instead and says what failed. Null when the failed load was the menu's own; the
// caller then stays where it is.
std::shared_ptr<AsyncLoad> LoadMenuAfterFailure(World& world, const AsyncLoad& failed);

class MainMenuManager : public Component {
 public:
  CT_COMPONENT(MainMenuManager)
  static inline Ref<MainMenuManager> Instance;

  Ref<AudioSource> _audio;
  Ref<GameObject> mainMenuPanel, weaponSelectionPanel, missionSelectionPanel, settingPanel, exitPanel, loadingPanel;
  Ref<Text> adsRewardText;
  // The notice that says a level could not be loaded (its panel and its line); hidden again
  // when a panel changes.
  Ref<GameObject> loadFailedPanel;
  Ref<Text> loadFailedText;
  // A failure to say on the next menu that starts: a mission that could not load its next
  // level goes back to the menu and leaves its line here.
  static inline std::string pendingLoadFailure;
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
  // The load of `sceneName` failed: the loading panel goes, the panel the player came from
  // comes back with the line that says so.
  void OnLoadFailed(const std::string& sceneName);
  void ShowLoadFailure(const std::string& text);

  // The watch-video confirmation line; nothing in the menu starts it.
  Routine ShowRewardText();

 private:
  Routine LoadAsynchronously(std::string sceneName);
  bool KeepSetting(float SaveState::*field, float value, Slider* slider);
};

}  // namespace ct::game
