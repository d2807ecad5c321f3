#include "game/shell/KitBridge.h"

#include "game/shell/SaveManager.h"
#include "kit/Kit.h"

namespace ct::game {

void RegisterKitHooks(World& world) {
  kit::KitHooks& hooks = kit::KitHooks::Of(world);
  // The mouse look follows the record's sensitivity and saves when it takes it.
  hooks.recordSensitivity = []() -> std::optional<float> {
    if (SaveManager* m = SaveManager::Instance.Live()) return m->state.mouseSensitivity;
    return std::nullopt;
  };
  hooks.saveRecord = [] {
    if (SaveManager* m = SaveManager::Instance.Live()) m->Save();
  };
  // Owned shop weapons open their inventory slots; the chosen one is the first weapon.
  hooks.weaponRecord = []() -> std::optional<kit::WeaponRecord> {
    if (SaveManager* m = SaveManager::Instance.Live()) return kit::WeaponRecord{m->state.weaponOwned, m->state.currentWeapon};
    return std::nullopt;
  };
}

}  // namespace ct::game
