/*
 * Paints the level buttons of two maps as open or closed from the level counters in the preference
 * store. On the first frame it closes the buttons, sets up the counters if the unlock flag reads
 * 0, and then opens as many buttons as the counters say.
 */
#include "game/shell/Level_manager.h"

#include <algorithm>

#include "game/shell/SaveManager.h"

namespace ct::game {

void Level_manager::SetOpen(const Ref<Button>& button, bool open) {
  Button* b = button.Get();
  if (!b) return;
  b->interactable = open;
  const std::string& sprite = open ? unlock_image : lock_image;
  b->picture = sprite;
  if (Image* img = b->targetGraphic.Get()) img->sprite = sprite;
}

void Level_manager::OnFirstFrame() {
  // LocksHandler opens buttons but closes none, so they have to start closed.
  for (auto& b : levels_italy) SetOpen(b, false);
  for (auto& b : levels_aztech) SetOpen(b, false);

  PrefStore& prefs = Prefs(GetWorld());
  // While the flag reads 0, both counters are set to 1, whatever they held.
  if (prefs.GetInt(kKeyLevelUnlock) == 0) {  // first visit ever
    prefs.SetInt(kKeyCurrentLevelItaly, 1);
    prefs.SetInt(kKeyCurrentLevelAztec, 1);
    if (!levels_italy.empty()) SetOpen(levels_italy.front(), true);
    if (!levels_aztech.empty()) SetOpen(levels_aztech.front(), true);
    prefs.SetInt(kKeyLevelUnlock, 1);
  }
  LocksHandler();
}

void Level_manager::LocksHandler() {
  PrefStore& prefs = Prefs(GetWorld());
  auto open = [this](std::vector<Ref<Button>>& buttons, int stored) {
    // A negative stored level (an edited store) opens none, like 0.
    size_t n = std::min(buttons.size(), static_cast<size_t>(std::max(stored, 0)));
    // With 5 buttons, a stored 3 opens entries 0 to 2, and a stored 9 is cut to 5.
    for (size_t k = 0; k < n; ++k) SetOpen(buttons[k], true);
  };
  open(levels_italy, prefs.GetInt(kKeyCurrentLevelItaly));
  open(levels_aztech, prefs.GetInt(kKeyCurrentLevelAztec));
}

}  // namespace ct::game
