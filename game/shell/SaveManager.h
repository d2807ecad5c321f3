// The owner of the save record. One live manager, reached through Instance; every screen
// changes `state` in place and calls Save(), which rewrites the whole record under "save".
#pragma once

#include <string>

#include "engine/core/Core.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/UI.h"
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

  // False when the store did not take the record (the reason is logged, and the save notice
  // of the screen shows `failureMessage`). The record stays as it is in memory, so the next
  // save that goes through carries it; callers that must not keep a change put it back.
  bool Save();
  // Counts a write the store refused, for the save notice; `message` is what the player reads.
  void NoteFailure(std::string message);
  int failedSaves = 0;
  std::string failureMessage;
  void Load();
  bool isWeaponOwned(int index) const;
  void UnlockWeapon(int index);
  // False on too little cash, or when the purchase could not be saved: then the cash and
  // ownership are as they were before.
  bool BuyWeapon(int index, int cost);
  void ResetSave();
};

// The pause panels' look sensitivity: a value the store refused is not taken; the record and
// the slider go back to the stored value and the screen's save notice says so.
void KeepSensitivity(float value, Slider* slider);

}  // namespace ct::game
