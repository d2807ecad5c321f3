#include "game/shell/SaveManager.h"

#include <fmt/format.h>

#include "game/shell/Helper.h"

namespace ct::game {

void SaveManager::OnCreate() {
  GetWorld().KeepAliveAcrossLoads(GetGameObject());
  Instance = this;  // the newest manager wins; there is no duplicate check
  Load();
}

bool SaveManager::Save() {
  PrefStore& prefs = Prefs(GetWorld());
  prefs.ClearLastError();  // an earlier, already reported failure is not this save's
  prefs.SetString(kKeySave, Helper::Serialize(state));
  if (prefs.LastError().empty()) return true;
  GetLog().Error(fmt::format("Saving the record failed: {}", prefs.LastError()));
  prefs.ClearLastError();
  NoteFailure("Progress could not be saved: it is kept for the next save");
  return false;
}

void SaveManager::NoteFailure(std::string message) {
  ++failedSaves;
  failureMessage = std::move(message);
}

void SaveManager::Load() {
  PrefStore& prefs = Prefs(GetWorld());
  if (!prefs.HasKey(kKeySave)) {
    state = SaveState{};
    Save();
    return;
  }
  std::string text = prefs.GetString(kKeySave);
  // A row of another kind or storage type reads as "" above; take what it holds instead, so it
  // is used when it is a record and kept aside byte for byte when it is not.
  if (text.empty()) {
    for (const PrefStore::Entry& e : prefs.All())
      if (e.key == kKeySave) text = e.text;
  }
  std::string error;
  if (auto loaded = Helper::Deserialize(text, &error)) {
    state = *loaded;
    return;
  }
  // An unreadable record must not cost the player their progress: keep the text under a key
  // of its own (never over an earlier copy) and play on with a fresh record.
  std::string key = kKeySaveUnreadable;
  for (int n = 2; prefs.HasKey(key) && prefs.GetString(key) != text; ++n) key = fmt::format("{}_{}", kKeySaveUnreadable, n);
  prefs.SetString(key, text);
  GetLog().Warning(fmt::format("The saved record cannot be read ({}); it is kept under \"{}\" and a new record is used",
                               error, key));
  state = SaveState{};
}

bool SaveManager::isWeaponOwned(int index) const {
  unsigned bit = static_cast<unsigned>(index) & 31u;
  return (static_cast<uint32_t>(state.weaponOwned) >> bit) & 1u;
}

void SaveManager::UnlockWeapon(int index) {
  unsigned bit = static_cast<unsigned>(index) & 31u;
  state.weaponOwned = static_cast<int32_t>(static_cast<uint32_t>(state.weaponOwned) | (1u << bit));
}

bool SaveManager::BuyWeapon(int index, int cost) {
  if (state.gold < cost) return false;
  const SaveState before = state;
  state.gold -= cost;
  UnlockWeapon(index);
  if (Save()) return true;
  state = before;
  NoteFailure("Purchase failed: could not be saved");
  return false;
}

void KeepSensitivity(float value, Slider* slider) {
  SaveManager* m = SaveManager::Instance.Live();
  if (!m) return;
  const float before = m->state.mouseSensitivity;
  m->state.mouseSensitivity = value;
  if (m->Save()) return;
  m->state.mouseSensitivity = before;
  if (slider) slider->SetValueWithoutNotify(before);
  m->NoteFailure("Setting could not be saved: it is back to its stored value");
}

void SaveManager::ResetSave() { Prefs(GetWorld()).DeleteKey(kKeySave); }

}  // namespace ct::game
