// The weapon shop on the menu's weapon-selection panel: browse the five shop weapons (model,
// description, price), select the one to take into missions, buy with cash. Ownership, the
// selection and the cash live in the save record; buying saves at once, the selection is
// saved with the next save of any cause.
//
// Owned by the "MainMenu" scene. Every list holds one entry per shop weapon in shop order
// (5); an index outside a list is skipped, never used. Only one status message runs at a
// time: a new one cuts the running one and restarts its 1.5 s of game time.
// The cash label is refreshed every frame without allocating (the text is only rewritten
// when it differs).
#pragma once

#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/ui/UI.h"

namespace ct::game {

class WeaponManager : public Component {
 public:
  CT_COMPONENT(WeaponManager)

  static constexpr float kStatusSeconds = 1.5f;

  std::vector<int> weaponCost{0, 500, 1000, 1500, 5000};
  int weapon_Integer = 0;  // the weapon Next/Back step from
  Ref<Text> goldText;
  Ref<Text> statusText;
  std::vector<Ref<GameObject>> Weapons;  // display model of each weapon
  Ref<Button> purchaseButton;
  std::vector<Ref<GameObject>> weaponDescriptionPanel;
  std::vector<Ref<Text>> weaponCostText;

  void OnFirstFrame() override;
  void OnFrame() override;

  // Handlers.
  void OnWeaponSelect(int currentIndex);
  void On_Next();
  void On_Back();
  void OnPurchaseButton();

  void InitWeapon();
  void HideAllDescriptionPanel();
  Routine ShowStatusText(std::string text);

 private:
  RoutineId message_;
};

}  // namespace ct::game
