// The owner of the save record. One live manager, reached through Instance; every screen
// changes `state` in place and calls Save(), which rewrites the whole record under "save".
#pragma once

#include <string>

#include "engine/core/Core.h"
#include "engine/prefs/Prefs.h"
#include "game/shell/SaveState.h"

namespace ct::game {

// Preference keys the game uses besides "save".
inline constexpr const char* kKeySave = "save";
inline constexpr const char* kKeyLevelUnlock = "LevelUnlock";
inline constexpr const char* kKeyCurrentLevelItaly = "currentlevel_italy";
inline constexpr const char* kKeyCurrentLevelAztec = "currentlevel_aztech";
inline constexpr const char* kKeyRemoveAds = "Removeads";
inline constexpr const char* kKeyFirstTime = "firsttime";
// Where an unreadable "save" text is kept so no progress is silently destroyed.
inline constexpr const char* kKeySaveUnreadable = "save_unreadable";

// The world's preference store (installed by the session before the boot scene opens).
PrefStore& Prefs(World& world);
PrefStore& Prefs();  // of World::Current()

class SaveManager : public Component {
 public:
  CT_COMPONENT(SaveManager)
  static inline Ref<SaveManager> Instance;

  SaveState state;

  void OnCreate() override;

  void Save();
  void Load();
  bool isWeaponOwned(int index) const;
  void UnlockWeapon(int index);
  bool BuyWeapon(int index, int cost);
  void ResetSave();
};

}  // namespace ct::game
