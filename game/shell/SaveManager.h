// The owner of the save record. One live manager, reached through Instance; every screen
// changes `state` in place and calls Save(), which rewrites the whole record under "save".
#pragma once

#include <string>

#include "engine/core/Core.h"
#include "engine/prefs/Prefs.h"
#include "game/common/GamePrefs.h"
#include "game/common/Instance.h"
#include "game/shell/SaveState.h"

namespace ct::game {

class SaveManager : public Component {
 public:
  CT_COMPONENT(SaveManager)
  static inline Registered<SaveManager> Instance{"SaveManager"};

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
