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

  // False when the store did not take the record (the reason is logged).
  bool Save();
  void Load();
  bool isWeaponOwned(int index) const;
  void UnlockWeapon(int index);
  // False on too little cash, or when the purchase could not be saved: then the cash and
  // ownership are as they were before.
  bool BuyWeapon(int index, int cost);
  void ResetSave();
};

}  // namespace ct::game
