// Shows which levels of each map are open on the mission map's level buttons. Level progress
// lives in the preference store: "currentlevel_italy" and "currentlevel_aztech" hold the
// highest open level of each map (from 1), "LevelUnlock" marks that progress was set up.
// Only the mission managers raise it; the display is rebuilt each time the menu starts.
//
// Owned by the "MainMenu" scene; the button lists refer to that scene's level buttons.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/ui/UI.h"

namespace ct::game {

class Level_manager : public Component {
 public:
  CT_COMPONENT(Level_manager)

  std::string lock_image;    // sprite of a closed level button
  std::string unlock_image;  // sprite of an open level button
  std::vector<Ref<Button>> levels_italy;   // entry k: Italy level k + 1
  std::vector<Ref<Button>> levels_aztech;  // entry k: Aztec level k + 1

  void OnFirstFrame() override;

  // Opens levels 1..stored level of each map; a stored level past the last button opens all.
  void LocksHandler();

 private:
  void SetOpen(const Ref<Button>& button, bool open);
};

}  // namespace ct::game
