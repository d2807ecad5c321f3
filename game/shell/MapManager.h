// The mission map on the menu's mission-selection panel: map buttons, the description and
// level panels of each map, the chosen map (in the save record) and the chosen level of each
// map (run-wide numbers), and the start button that loads the mission scene.
//
// Maps are numbered by the order of the buttons under `mapContentPanel`: 0 Italy, 1 Aztec.
// Levels count from 1. The two level numbers are process-wide statics: they keep their value
// across scene loads for the whole run and are never stored; the mission managers read them
// and raise them on their next-level buttons. Start with no level chosen for the map since
// launch plays the map's highest open level, so a mission never starts without a layout.
//
// Owned by the "MainMenu" scene. Fields refer to objects of that scene (Ref: they read empty
// once gone). Lists may be shorter than the number of map buttons; missing entries are
// skipped, never indexed.
#pragma once

#include <vector>

#include "engine/core/Core.h"

namespace ct::game {

class MapManager : public Component {
 public:
  CT_COMPONENT(MapManager)

  Ref<GameObject> mapContentPanel;  // child k is the button of map k
  std::vector<Ref<GameObject>> ct_MissionDescriptionPanel;
  std::vector<Ref<GameObject>> t_MissionDescriptionPanel;  // only ever hidden
  Ref<GameObject> LeveL_Selection_Italy;
  Ref<GameObject> Level_selection_Aztec;
  Ref<GameObject> back_button;

  static inline int Mission_number_italy = 0;
  static inline int mission_number_aztec = 0;

  void OnFirstFrame() override;

  // Handlers.
  void OnMapSelect(int currentIndex);
  void LOad_level(int level);        // Italy level buttons
  void Load_level_aztec(int level);  // Aztec level buttons
  void OnStartMission();
  void On_back_button();

  void InitMap();
  void HideAllDescriptionPanels();
  // The highest open level of a map (0 Italy, 1 Aztec): its stored progress, at most its
  // number of level buttons; 0 when none is open.
  int HighestOpenLevel(int map);
};

}  // namespace ct::game
