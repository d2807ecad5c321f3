// The "MainMenu" scene: the menu panels, the settings, the exit confirmation and the
// loading panel, every control bound to its handler by name.
#include "content/Scenes.h"
#include "content/UiKit.h"
#include "game/shell/MainMenuManager.h"

namespace ct::content {

using namespace ct::game;

namespace {

// Binds a button to a no-argument handler of the menu.
template <class F>
void Bind(Button* b, const char* handler, MainMenuManager* menu, F f) {
  b->AddListener(handler, "", menu, f);
}

}  // namespace

void BuildMainMenuScene(Scene& scene) {
  GameObject* root = scene.CreateObject("MainMenu");
  auto* menuMusic = root->AddComponent<AudioSource>();
  menuMusic->clip = MenuMusicClip();
  menuMusic->loop = true;
  menuMusic->playOnCreate = true;
  menuMusic->volume = 1;
  auto* menu = root->AddComponent<MainMenuManager>();

  // --- main panel -----------------------------------------------------------------
  GameObject* mainPanel = MakePanel(scene, "mainMenuPanel", root);
  MakeText(scene, "menuTitle", mainPanel, {390, 60, 500, 100}, "CT OPS", 80);
  Bind(MakeButton(scene, "missionsButton", mainPanel, {490, 220, 300, 70}, "Missions"), "OnMissionsButton", menu,
       [](MainMenuManager& m) { m.OnMissionsButton(); });
  Bind(MakeButton(scene, "weaponsButton", mainPanel, {490, 310, 300, 70}, "Weapons"), "OnWeaponsButton", menu,
       [](MainMenuManager& m) { m.OnWeaponsButton(); });
  Bind(MakeButton(scene, "settingButton", mainPanel, {490, 400, 300, 70}, "Settings"), "OnSettingButton", menu,
       [](MainMenuManager& m) { m.OnSettingButton(); });
  Bind(MakeButton(scene, "exitButton", mainPanel, {490, 490, 300, 70}, "Exit"), "OnExitButton", menu,
       [](MainMenuManager& m) { m.OnExitButton(); });
  Bind(MakeButton(scene, "rateButton", mainPanel, {40, 620, 180, 60}, "Rate Us"), "OnRateButton", menu,
       [](MainMenuManager& m) { m.OnRateButton(); });
  Bind(MakeButton(scene, "privacyButton", mainPanel, {240, 620, 220, 60}, "Privacy Policy"), "OnPrivacyPolicy_Button",
       menu, [](MainMenuManager& m) { m.OnPrivacyPolicy_Button(); });
  Bind(MakeButton(scene, "moreButton", mainPanel, {1060, 620, 180, 60}, "More Games"), "OnMoreButton", menu,
       [](MainMenuManager& m) { m.OnMoreButton(); });
  Bind(MakeButton(scene, "watchVideoButton", mainPanel, {1020, 40, 220, 60}, "Watch Video"), "OnWatchVideoButton",
       menu, [](MainMenuManager& m) { m.OnWatchVideoButton(); });
  Text* reward = MakeText(scene, "adsRewardText", mainPanel, {390, 160, 500, 40}, "", 28);
  reward->GetGameObject().SetActive(false);

  // --- weapon selection (side choice; the shop lives here too) ---------------------
  GameObject* weaponPanel = MakePanel(scene, "weaponSelectionPanel", root);
  MakeText(scene, "weaponSelectionTitle", weaponPanel, {390, 40, 500, 60}, "Choose your side", 44);
  Bind(MakeButton(scene, "counterTerroristButton", weaponPanel, {340, 600, 280, 70}, "Counter-Terrorist"),
       "OnCounterTerroristButton", menu, [](MainMenuManager& m) { m.OnCounterTerroristButton(); });
  Bind(MakeButton(scene, "terroristButton", weaponPanel, {660, 600, 280, 70}, "Terrorist"), "OnTerroristButton", menu,
       [](MainMenuManager& m) { m.OnTerroristButton(); });
  Bind(MakeButton(scene, "weaponBackButton", weaponPanel, {40, 40, 140, 60}, "Back"), "OnNoButton", menu,
       [](MainMenuManager& m) { m.OnNoButton(); });

  // --- mission selection -----------------------------------------------------------
  GameObject* missionPanel = MakePanel(scene, "missionSelectionPanel", root);
  MakeText(scene, "missionSelectionTitle", missionPanel, {390, 40, 500, 60}, "Select a mission", 44);
  Bind(MakeButton(scene, "missionBackButton", missionPanel, {40, 40, 140, 60}, "Back"),
       "On_back_Mission_selection_Button", menu, [](MainMenuManager& m) { m.On_back_Mission_selection_Button(); });

  // --- settings overlay ------------------------------------------------------------
  GameObject* settings = MakePanel(scene, "settingPanel", root, {290, 120, 700, 480});
  MakeText(scene, "settingTitle", settings, {290, 140, 700, 60}, "Settings", 44);
  MakeText(scene, "qualityLabel", settings, {330, 230, 200, 40}, "Quality", 28, TextAlignment::MiddleLeft);
  Slider* quality = MakeSlider(scene, "qualitySlider", settings, {540, 240, 400, 24}, 0, 5, 3, true);
  quality->Bind("OnSetQuality", menu, [](MainMenuManager& m, float v) { m.OnSetQuality(v); });
  MakeText(scene, "musicLabel", settings, {330, 310, 200, 40}, "Music", 28, TextAlignment::MiddleLeft);
  Slider* music = MakeSlider(scene, "musicSlider", settings, {540, 320, 400, 24}, 0, 1, 1);
  music->Bind("OnMusicButton", menu, [](MainMenuManager& m, float v) { m.OnMusicButton(v); });
  MakeText(scene, "soundLabel", settings, {330, 390, 200, 40}, "Sound", 28, TextAlignment::MiddleLeft);
  Slider* sound = MakeSlider(scene, "soundSlider", settings, {540, 400, 400, 24}, 0, 1, 1);
  sound->Bind("OnSoundButton", menu, [](MainMenuManager& m, float v) { m.OnSoundButton(v); });
  Bind(MakeButton(scene, "settingCloseButton", settings, {540, 500, 200, 60}, "Close"), "OnNoButton", menu,
       [](MainMenuManager& m) { m.OnNoButton(); });

  // --- exit confirmation overlay ---------------------------------------------------
  GameObject* exitPanel = MakePanel(scene, "exitPanel", root, {390, 220, 500, 280});
  MakeText(scene, "exitQuestion", exitPanel, {390, 250, 500, 60}, "Leave the game?", 36);
  Bind(MakeButton(scene, "yesButton", exitPanel, {430, 400, 180, 70}, "Yes"), "OnYesButton", menu,
       [](MainMenuManager& m) { m.OnYesButton(); });
  Bind(MakeButton(scene, "noButton", exitPanel, {670, 400, 180, 70}, "No"), "OnNoButton", menu,
       [](MainMenuManager& m) { m.OnNoButton(); });

  // --- loading panel ---------------------------------------------------------------
  GameObject* loading = MakePanel(scene, "loadingPanel", root, {0, 0, 1280, 720}, {0.02f, 0.02f, 0.03f, 1});
  const char* pictures[] = {"loading_ct_italy", "loading_ct_aztec", "loading_t_italy", "loading_t_aztec"};
  for (int i = 0; i < 4; ++i) {
    Image* pic = MakeImage(scene, "loadingSprites" + std::to_string(i), loading, {0, 0, 1280, 720}, pictures[i]);
    pic->GetGameObject().SetActive(false);
    menu->loadingSprites.push_back(&pic->GetGameObject());
  }
  Slider* bar = MakeSlider(scene, "loadingSlider", loading, {240, 640, 800, 24}, 0, 1, 0);
  bar->interactable = false;
  MakeText(scene, "loadingText", loading, {240, 590, 800, 40}, "Loading...", 30);

  menu->mainMenuPanel = mainPanel;
  menu->weaponSelectionPanel = weaponPanel;
  menu->missionSelectionPanel = missionPanel;
  menu->settingPanel = settings;
  menu->exitPanel = exitPanel;
  menu->loadingPanel = loading;
  menu->adsRewardText = reward;
  menu->loadingSlider = bar;
  menu->qualitySlider = quality;
  menu->musicSlider = music;
  menu->soundSlider = sound;
}

}  // namespace ct::content
