// The player's save record: everything that outlives a run of the game apart from a few loose
// preference keys. Plain data; the stored text is written and read by Helper (Helper.h).
#pragma once

#include <cstdint>

namespace ct::game {

// Field order is the stored order.
struct SaveState {
  int32_t gold = 0;
  int32_t weaponOwned = 0;     // bit i set = shop weapon i owned (i modulo 32)
  int32_t currentWeapon = 0;   // shop weapon last selected in the shop
  int32_t currentMode = 0;     // 0 = counter-terrorist, 1 = terrorist
  int32_t currentMission = 0;  // 0 = Italy, 1 = Aztec
  float mouseSensitivity = 4.f;
  float music = 0.5f;          // 0..1
  float sound = 1.f;           // 0..1
  float quality = 3.f;         // whole number held as a float
  bool isRated = false;
  bool isTutorialWatched = false;

  friend bool operator==(const SaveState&, const SaveState&) = default;
};

}  // namespace ct::game
