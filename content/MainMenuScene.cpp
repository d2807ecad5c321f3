// The "MainMenu" scene: the menu panels, the weapon shop and the side choice, the mission
// map with its level buttons, the settings, the exit confirmation and the loading panel.
// Every control is bound to its handler by the handler's name (the map buttons get theirs
// from the mission map when it starts); every object a component field refers to carries
// that field's name, with the index for list fields.
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "content/Scenes.h"
#include "content/UiKit.h"
#include "game/missions/SceneProps.h"
#include "game/shell/Level_manager.h"
#include "game/shell/MainMenuManager.h"
#include "game/shell/MapManager.h"
#include "game/shell/SaveManager.h"
#include "game/shell/WeaponManager.h"

namespace ct::content {

using namespace ct::game;

namespace {

constexpr Color kClear = {0, 0, 0, 0};
// Overlays stand over another panel: opaque, so nothing of the one under shows through.
constexpr Color kOverlay = {0.08f, 0.1f, 0.12f, 1};
// The box an overlay's controls stand in, lighter than the overlay around it.
constexpr Color kOverlayBox = {0.14f, 0.17f, 0.21f, 1};

// Marks the chosen map (the record's currentMission) under its button.
class MapChoiceMark : public Component {
 public:
  CT_COMPONENT(MapChoiceMark)
  std::vector<Ref<GameObject>> marks;

  void OnFrame() override {
    SaveManager* saves = SaveManager::Instance.Live();
    int chosen = saves ? saves->state.currentMission : -1;
    for (size_t k = 0; k < marks.size(); ++k)
      if (GameObject* m = marks[k].Get(); m && m->ActiveSelf() != (chosen == static_cast<int>(k)))
        m->SetActive(chosen == static_cast<int>(k));
  }
};

constexpr int kLevelsPerMap = 5;

// Binds a button to a handler without an argument.
template <class T, class F>
Button* Bind(Button* b, const char* handler, T* target, F f) {
  b->AddListener(handler, "", target, f);
  return b;
}

struct ShopWeapon {
  const char* name;
  const char* description;
};
constexpr std::array<ShopWeapon, 5> kShopWeapons{{
    {"Service Pistol", "Light and quick to draw. Every operator carries one."},
    {"Compact SMG", "High rate of fire for close quarters."},
    {"Pump Shotgun", "Devastating at short range, slow to reload."},
    {"Assault Rifle", "Accurate automatic fire at every range."},
    {"Sniper Rifle", "One shot, one target, from across the map."},
}};

void BuildMainPanel(Scene& scene, GameObject* root, MainMenuManager* menu) {
  GameObject* panel = MakePanel(scene, "mainMenuPanel", root);
  MakeText(scene, "menuTitle", panel, {390, 60, 500, 100}, "CT OPS", 80);
  Bind(MakeButton(scene, "missionsButton", panel, {490, 220, 300, 70}, "Missions"), "OnMissionsButton", menu,
       [](MainMenuManager& m) { m.OnMissionsButton(); });
  Bind(MakeButton(scene, "weaponsButton", panel, {490, 310, 300, 70}, "Weapons"), "OnWeaponsButton", menu,
       [](MainMenuManager& m) { m.OnWeaponsButton(); });
  Bind(MakeButton(scene, "settingButton", panel, {490, 400, 300, 70}, "Settings"), "OnSettingButton", menu,
       [](MainMenuManager& m) { m.OnSettingButton(); });
  Bind(MakeButton(scene, "exitButton", panel, {490, 490, 300, 70}, "Exit"), "OnExitButton", menu,
       [](MainMenuManager& m) { m.OnExitButton(); });
  Bind(MakeButton(scene, "rateButton", panel, {40, 620, 180, 60}, "Rate Us"), "OnRateButton", menu,
       [](MainMenuManager& m) { m.OnRateButton(); });
  Bind(MakeButton(scene, "privacyButton", panel, {240, 620, 220, 60}, "Privacy Policy"), "OnPrivacyPolicy_Button",
       menu, [](MainMenuManager& m) { m.OnPrivacyPolicy_Button(); });
  Bind(MakeButton(scene, "moreButton", panel, {1060, 620, 180, 60}, "More Games"), "OnMoreButton", menu,
       [](MainMenuManager& m) { m.OnMoreButton(); });
  Bind(MakeButton(scene, "survivalButton", panel, {1020, 120, 220, 60}, "Survival"), "OnSurvivalButton", menu,
       [](MainMenuManager& m) { m.OnSurvivalButton(); });
  Bind(MakeButton(scene, "watchVideoButton", panel, {1020, 40, 220, 60}, "Watch Video"), "OnWatchVideoButton", menu,
       [](MainMenuManager& m) { m.OnWatchVideoButton(); });
  Text* reward = MakeText(scene, "adsRewardText", panel, {390, 160, 500, 40}, "", 28);
  reward->GetGameObject().SetActive(false);

  menu->mainMenuPanel = panel;
  menu->adsRewardText = reward;
}

// The weapon-selection panel: the shop, then the side choice that leads to the missions.
void BuildWeaponPanel(Scene& scene, GameObject* root, MainMenuManager* menu) {
  GameObject* panel = MakePanel(scene, "weaponSelectionPanel", root);
  // The shop sits on its panel: its first frame, which owns weapon 0 and saves, is the
  // first time the player opens it.
  auto* shop = panel->AddComponent<WeaponManager>();
  MakeText(scene, "weaponSelectionTitle", panel, {390, 20, 500, 60}, "Weapon Shop", 44);
  Bind(MakeButton(scene, "weaponBackButton", panel, {40, 30, 140, 60}, "Back"), "OnNoButton", menu,
       [](MainMenuManager& m) { m.OnNoButton(); });
  MakeText(scene, "cashLabel", panel, {940, 30, 130, 50}, "Cash", 30, TextAlignment::MiddleRight);
  shop->goldText = MakeText(scene, "goldText", panel, {1080, 30, 160, 50}, "0", 34, TextAlignment::MiddleLeft);

  for (int i = 0; i < static_cast<int>(kShopWeapons.size()); ++i) {
    const std::string n = std::to_string(i);
    // Model placeholder; the window front end draws a primitive for it.
    Image* model = MakeImage(scene, "Weapons" + n, panel, {440, 140, 400, 220}, "weapon_model_" + n);
    // The model on show turns on its stand.
    model->GetGameObject().AddComponentWith<game::Wepon_rotation>([](game::Wepon_rotation& r) { r.speed = 1; });
    MakeText(scene, "weaponName" + n, &model->GetGameObject(), {440, 100, 400, 40}, kShopWeapons[i].name, 34);
    GameObject* description = MakePanel(scene, "weaponDescriptionPanel" + n, panel, {340, 380, 600, 100});
    MakeText(scene, "weaponDescription" + n, description, {350, 385, 580, 90}, kShopWeapons[i].description, 24);
    Text* cost = MakeText(scene, "weaponCostText" + n, panel, {540, 490, 200, 36}, "", 30);
    bool first = i == 0;  // the shop opens on the first weapon
    model->GetGameObject().SetActive(first);
    description->SetActive(first);
    cost->GetGameObject().SetActive(first);
    shop->Weapons.push_back(&model->GetGameObject());
    shop->weaponDescriptionPanel.push_back(description);
    shop->weaponCostText.push_back(cost);
  }
  Bind(MakeButton(scene, "previousWeaponButton", panel, {330, 215, 90, 70}, "<"), "On_Back", shop,
       [](WeaponManager& w) { w.On_Back(); });
  Bind(MakeButton(scene, "nextWeaponButton", panel, {860, 215, 90, 70}, ">"), "On_Next", shop,
       [](WeaponManager& w) { w.On_Next(); });
  Button* buy = Bind(MakeButton(scene, "purchaseButton", panel, {540, 530, 200, 56}, "Buy"), "OnPurchaseButton", shop,
                     [](WeaponManager& w) { w.OnPurchaseButton(); });
  buy->GetGameObject().SetActive(false);  // the first weapon is always owned
  shop->purchaseButton = buy;
  shop->statusText = MakeText(scene, "statusText", panel, {390, 592, 500, 36}, "", 28);

  Bind(MakeButton(scene, "counterTerroristButton", panel, {340, 640, 280, 60}, "Counter-Terrorist"),
       "OnCounterTerroristButton", menu, [](MainMenuManager& m) { m.OnCounterTerroristButton(); });
  Bind(MakeButton(scene, "terroristButton", panel, {660, 640, 280, 60}, "Terrorist"), "OnTerroristButton", menu,
       [](MainMenuManager& m) { m.OnTerroristButton(); });

  menu->weaponSelectionPanel = panel;
}

void BuildMissionPanel(Scene& scene, GameObject* root, MainMenuManager* menu, MapManager* map, Level_manager* levels) {
  GameObject* panel = MakePanel(scene, "missionSelectionPanel", root);
  MakeText(scene, "missionSelectionTitle", panel, {390, 20, 500, 60}, "Select a mission", 44);
  // The medium rectangle stands in the top-left corner (300 x 250) while this panel is up:
  // every control keeps out of it.
  Bind(MakeButton(scene, "missionBackButton", panel, {1100, 30, 140, 60}, "Back"), "On_back_Mission_selection_Button",
       menu, [](MainMenuManager& m) { m.On_back_Mission_selection_Button(); });

  // Map k is the k-th child; the mission map binds them to OnMapSelect when it starts. The
  // two cards stand centred on the screen, just clear of the rectangle's corner, in the
  // shape of the pictures drawn on them.
  GameObject* maps = MakePanel(scene, "mapContentPanel", panel, {300, 100, 680, 150}, kClear);
  // Each shows a picture of its map (the window renders it from the map's level), its name
  // on the band along the bottom.
  for (auto [name, rect, label, picture] : {std::tuple{"italyMapButton", Rect{300, 105, 330, 135}, "Italy", "map_italy"},
                                            std::tuple{"aztecMapButton", Rect{650, 105, 330, 135}, "Aztec", "map_aztec"}}) {
    Button* b = MakeButton(scene, name, maps, rect, "", picture);
    MakeText(scene, std::string(name) + "Label", &b->GetGameObject(), {rect.x, rect.y + 101, rect.width, 34}, label, 26);
  }
  map->mapContentPanel = maps;
  // Beside the panel's children, not among the map buttons: map k is the k-th child there.
  auto* mark = panel->AddComponent<MapChoiceMark>();
  for (float x : {300.f, 650.f}) {
    Image* bar = MakeImage(scene, "mapChoiceMark" + std::to_string(mark->marks.size()), panel, {x, 246, 330, 8}, "");
    bar->color = {0.95f, 0.75f, 0.2f, 1};
    mark->marks.push_back(&bar->GetGameObject());
  }

  const char* ctText[] = {"Italy: terrorists hold a hostage in the old town. Reach the hostage and lead them out.",
                          "Aztec: a bomb is ticking in the ruins. Find it and defuse it before the timer runs out."};
  const char* tText[] = {"Italy: hold the hostage until the rescue gives up.",
                         "Aztec: guard the bomb until it goes off."};
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(i);
    GameObject* ct = MakePanel(scene, "ct_MissionDescriptionPanel" + n, panel, {140, 280, 1000, 110});
    MakeText(scene, "ctMissionDescription" + n, ct, {160, 285, 960, 100}, ctText[i], 26);
    GameObject* t = MakePanel(scene, "t_MissionDescriptionPanel" + n, panel, {140, 280, 1000, 110});
    MakeText(scene, "tMissionDescription" + n, t, {160, 285, 960, 100}, tText[i], 26);
    map->ct_MissionDescriptionPanel.push_back(ct);
    map->t_MissionDescriptionPanel.push_back(t);
  }

  levels->lock_image = "level_locked";
  levels->unlock_image = "level_unlocked";
  GameObject* italy = MakePanel(scene, "LeveL_Selection_Italy", panel, {140, 440, 1000, 110});
  GameObject* aztec = MakePanel(scene, "Level_selection_Aztec", panel, {140, 440, 1000, 110});
  for (int k = 0; k < kLevelsPerMap; ++k) {
    const int level = k + 1;
    const std::string n = std::to_string(k), label = "Level " + std::to_string(level);
    const Rect r{205 + 180.f * k, 460, 150, 70};
    Button* bi = MakeButton(scene, "levels_italy" + n, italy, r, label, levels->lock_image);
    bi->AddListener("LOad_level", std::to_string(level), map, [level](MapManager& m) { m.LOad_level(level); });
    Button* ba = MakeButton(scene, "levels_aztech" + n, aztec, r, label, levels->lock_image);
    ba->AddListener("Load_level_aztec", std::to_string(level), map,
                    [level](MapManager& m) { m.Load_level_aztec(level); });
    levels->levels_italy.push_back(bi);
    levels->levels_aztech.push_back(ba);
  }
  map->LeveL_Selection_Italy = italy;
  map->Level_selection_Aztec = aztec;

  // In the corner under Back, as far from the edge as Back is.
  Button* close = Bind(MakeButton(scene, "back_button", panel, {1100, 610, 140, 60}, "Close"), "On_back_button", map,
                       [](MapManager& m) { m.On_back_button(); });
  map->back_button = &close->GetGameObject();
  Bind(MakeButton(scene, "startButton", panel, {490, 600, 300, 80}, "Start"), "OnStartMission", map,
       [](MapManager& m) { m.OnStartMission(); });

  menu->missionSelectionPanel = panel;
}

void BuildSettingsPanel(Scene& scene, GameObject* root, MainMenuManager* menu) {
  // Over the whole menu, so no edge of it cuts the title or a button; its box and controls
  // keep clear of the medium rectangle's corner (300 x 250 at the top left).
  GameObject* panel = MakePanel(scene, "settingPanel", root, {0, 0, 1280, 720}, kOverlay);
  MakeImage(scene, "settingBox", panel, {310, 120, 680, 480}, "", kOverlayBox);
  MakeText(scene, "settingTitle", panel, {310, 140, 680, 60}, "Settings", 44);
  MakeText(scene, "qualityLabel", panel, {340, 230, 190, 40}, "Quality", 28, TextAlignment::MiddleLeft);
  Slider* quality = WithValue(scene, MakeSlider(scene, "qualitySlider", panel, {540, 240, 340, 24}, 0, 5, 3, true),
                              panel, {900, 228, 80, 48});
  quality->Bind("OnSetQuality", menu, [](MainMenuManager& m, float v) { m.OnSetQuality(v); });
  MakeText(scene, "musicLabel", panel, {340, 310, 190, 40}, "Music", 28, TextAlignment::MiddleLeft);
  Slider* music =
      WithValue(scene, MakeSlider(scene, "musicSlider", panel, {540, 320, 340, 24}, 0, 1, 1), panel, {900, 308, 80, 48});
  music->Bind("OnMusicButton", menu, [](MainMenuManager& m, float v) { m.OnMusicButton(v); });
  MakeText(scene, "soundLabel", panel, {340, 390, 190, 40}, "Sound", 28, TextAlignment::MiddleLeft);
  Slider* sound =
      WithValue(scene, MakeSlider(scene, "soundSlider", panel, {540, 400, 340, 24}, 0, 1, 1), panel, {900, 388, 80, 48});
  sound->Bind("OnSoundButton", menu, [](MainMenuManager& m, float v) { m.OnSoundButton(v); });
  Bind(MakeButton(scene, "settingCloseButton", panel, {540, 500, 200, 60}, "Close"), "OnNoButton", menu,
       [](MainMenuManager& m) { m.OnNoButton(); });

  menu->settingPanel = panel;
  menu->qualitySlider = quality;
  menu->musicSlider = music;
  menu->soundSlider = sound;
}

void BuildExitPanel(Scene& scene, GameObject* root, MainMenuManager* menu) {
  GameObject* panel = MakePanel(scene, "exitPanel", root, {0, 0, 1280, 720}, kOverlay);
  MakeImage(scene, "exitBox", panel, {390, 220, 500, 280}, "", kOverlayBox);
  MakeText(scene, "exitQuestion", panel, {390, 250, 500, 60}, "Leave the game?", 36);
  Bind(MakeButton(scene, "yesButton", panel, {430, 400, 180, 70}, "Yes"), "OnYesButton", menu,
       [](MainMenuManager& m) { m.OnYesButton(); });
  Bind(MakeButton(scene, "noButton", panel, {670, 400, 180, 70}, "No"), "OnNoButton", menu,
       [](MainMenuManager& m) { m.OnNoButton(); });
  menu->exitPanel = panel;
}

void BuildLoadingPanel(Scene& scene, GameObject* root, MainMenuManager* menu) {
  GameObject* panel = MakePanel(scene, "loadingPanel", root, {0, 0, 1280, 720}, {0.02f, 0.02f, 0.03f, 1});
  // Entry map + 2 x side: counter-terrorist Italy, Aztec, then terrorist Italy, Aztec.
  const char* pictures[] = {"loading_ct_italy", "loading_ct_aztec", "loading_t_italy", "loading_t_aztec"};
  for (int i = 0; i < 4; ++i) {
    Image* pic = MakeImage(scene, "loadingSprites" + std::to_string(i), panel, {0, 0, 1280, 720}, pictures[i]);
    pic->GetGameObject().SetActive(false);
    menu->loadingSprites.push_back(&pic->GetGameObject());
  }
  Slider* bar = MakeSlider(scene, "loadingSlider", panel, {240, 640, 800, 24}, 0, 1, 0);
  bar->interactable = false;
  MakeText(scene, "loadingText", panel, {240, 590, 800, 40}, "Loading...", 30);
  menu->loadingPanel = panel;
  menu->loadingSlider = bar;
}

// Over every panel, in the strip the main panel and the mission panel leave free: a level
// that could not be loaded is said here, with the menu usable around it.
void BuildLoadFailedNotice(Scene& scene, GameObject* root, MainMenuManager* menu) {
  GameObject* notice = MakePanel(scene, "loadFailedPanel", root, {190, 556, 900, 36}, {0.3f, 0.07f, 0.05f, 1});
  Text* line = MakeText(scene, "loadFailedText", notice, {200, 556, 880, 36}, "", 24);
  line->color = {1, 0.85f, 0.8f, 1};
  notice->SetActive(false);
  menu->loadFailedPanel = notice;
  menu->loadFailedText = line;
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
  // The map starts with the menu, whichever panel is shown, so its buttons are wired and
  // the locks set before the player can reach them.
  auto* map = scene.CreateObject("MapManager", root)->AddComponent<MapManager>();
  auto* levels = scene.CreateObject("Level_manager", root)->AddComponent<Level_manager>();

  // Creation order is draw order: the overlays and the loading panel come last.
  BuildMainPanel(scene, root, menu);
  BuildWeaponPanel(scene, root, menu);
  BuildMissionPanel(scene, root, menu, map, levels);
  BuildSettingsPanel(scene, root, menu);
  BuildExitPanel(scene, root, menu);
  BuildLoadingPanel(scene, root, menu);
  BuildLoadFailedNotice(scene, root, menu);
  AddSaveNotice(scene, root);
}

}  // namespace ct::content
