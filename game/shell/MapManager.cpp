#include "game/shell/MapManager.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/ui/UI.h"
#include "game/ads/AdsManager.h"
#include "game/common/Common.h"
#include "game/common/GamePrefs.h"
#include "game/shell/Level_manager.h"
#include "game/shell/MainMenuManager.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"

namespace ct::game {

namespace {

void Show(const Ref<GameObject>& g, bool shown) {
  if (g) g->SetActive(shown);
}

// A missing ad manager is logged by its accessor and the request skipped.
AdsManager* Ads() { return AdsManager::Instance(); }

}  // namespace

void MapManager::OnFirstFrame() {
  InitMap();
  HideAllDescriptionPanels();
  Show(back_button, false);
}

void MapManager::InitMap() {
  if (!mapContentPanel) return;
  Transform& t = mapContentPanel->transform;
  for (size_t k = 0; k < t.ChildCount(); ++k) {
    Button* button = t.Child(k)->GetComponent<Button>();
    if (!button) continue;  // a decoration keeps its place in the count
    int index = static_cast<int>(k);
    button->AddListener("OnMapSelect", std::to_string(index), this, [index](MapManager& m) { m.OnMapSelect(index); });
  }
}

void MapManager::HideAllDescriptionPanels() {
  for (auto& p : ct_MissionDescriptionPanel) Show(p, false);
  for (auto& p : t_MissionDescriptionPanel) Show(p, false);
  Show(LeveL_Selection_Italy, false);
  Show(Level_selection_Aztec, false);
  Show(back_button, false);
}

void MapManager::OnMapSelect(int currentIndex) {
  PlayClick();
  if (SaveManager* m = SaveManager::Instance.Live()) m->state.currentMission = currentIndex;  // saved later
  Show(back_button, true);
  HideAllDescriptionPanels();
  // A map button without a description panel of its own shows none.
  if (currentIndex >= 0 && static_cast<size_t>(currentIndex) < ct_MissionDescriptionPanel.size())
    Show(ct_MissionDescriptionPanel[currentIndex], true);
  if (currentIndex == 0) {
    Show(LeveL_Selection_Italy, true);
    Show(Level_selection_Aztec, false);
  } else {
    Show(Level_selection_Aztec, currentIndex == 1);
    Show(LeveL_Selection_Italy, false);
  }
  Show(back_button, true);
}

void MapManager::LOad_level(int level) {
  Mission_number_italy = level;
  // The event names keep the map words as the analytics table has them.
  if (AdsManager* ads = Ads()) ads->LogEvent(fmt::format("AztecLevel{}isloading", level));
}

void MapManager::Load_level_aztec(int level) {
  mission_number_aztec = level;
  if (AdsManager* ads = Ads()) ads->LogEvent(fmt::format("ItalyLevel{}isLoading", level));
}

void MapManager::OnStartMission() {
  PlayClick();
  SaveManager* saves = SaveManager::Instance.Live();
  int map = saves ? saves->state.currentMission : -1;  // without a record no map is chosen
  const char* scene = map == 1 ? kSceneAztec : map == 0 ? kSceneItaly : nullptr;
  // No level button pressed for this map since launch: its highest open level, not a
  // mission without a layout.
  int* level = map == 1 ? &mission_number_aztec : map == 0 ? &Mission_number_italy : nullptr;
  if (level && *level == 0) {
    *level = HighestOpenLevel(map);
    if (*level == 0) {
      GetLog().Warning(fmt::format("No level of map {} is open: nothing to start", map));
      scene = nullptr;
    }
  }
  if (scene) {
    if (MainMenuManager* menu = MainMenuManager::Instance.Get())
      menu->LoadScene(scene);
    else
      GetLog().Warning(fmt::format("No menu to load '{}' with", scene));
  }
  if (AdsManager* ads = Ads()) ads->HideAdmobRect();
}

void MapManager::On_back_button() { HideAllDescriptionPanels(); }

int MapManager::HighestOpenLevel(int map) {
  const int stored = Prefs(GetWorld()).GetInt(map == 1 ? kKeyCurrentLevelAztec : kKeyCurrentLevelItaly);
  int open = std::max(stored, 0);
  // Past the last level won: the last level there is.
  if (const Level_manager* levels = GetWorld().FindFirst<Level_manager>()) {
    const size_t buttons = (map == 1 ? levels->levels_aztech : levels->levels_italy).size();
    open = std::min(open, static_cast<int>(buttons));
  }
  return open;
}

}  // namespace ct::game
