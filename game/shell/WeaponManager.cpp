/*
 * Runs the weapon shop on top of the save record. Selecting a weapon writes its index to the
 * record and switches model, price and description; the purchase handler later reads that index
 * back to know what to buy. Next and Back step a counter of their own and go through the same
 * selection. Without a live save manager browsing still works, but nothing is recorded or bought.
 */
#include "game/shell/WeaponManager.h"

#include <fmt/format.h>

#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"

namespace ct::game {

namespace {

template <class T>
T* At(const std::vector<Ref<T>>& list, int index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[index].Get() : nullptr;
}

// Shows entry `index` of a list and hides every other one.
template <class T, class ShowFn>
void ShowOnly(const std::vector<Ref<T>>& list, int index, ShowFn show) {
  // An index outside the list matches no entry, so everything is hidden.
  for (size_t i = 0; i < list.size(); ++i)
    if (T* t = list[i].Get()) show(*t, static_cast<int>(i) == index);
}

void SetShown(GameObject& g, bool shown) { g.SetActive(shown); }
void SetShown(Component& c, bool shown) { c.GetGameObject().SetActive(shown); }

// A missing save manager is logged by its accessor and the step skipped.
SaveManager* Saves() { return SaveManager::Instance.Live(); }

}  // namespace

void WeaponManager::OnFirstFrame() { InitWeapon(); }

void WeaponManager::OnFrame() {
  Text* label = goldText.Get();
  SaveManager* saves = label ? Saves() : nullptr;
  if (!saves) return;
  char buf[16];
  // An int32 needs at most 11 characters (-2147483648), so 16 bytes never cut the number short.
  auto end = fmt::format_to_n(buf, sizeof buf, "{}", saves->state.gold).out;
  std::string_view shown(buf, static_cast<size_t>(end - buf));
  if (label->text != shown) label->text.assign(shown);
}

void WeaponManager::InitWeapon() {
  SaveManager* found = Saves();
  if (!found) return;
  SaveManager& saves = *found;
  if (!weaponCost.empty()) saves.BuyWeapon(0, weaponCost[0]);  // free: always succeeds and saves
  // Runs after the purchase above so that weapon 0, once owned, gets an empty label, while an
  // unowned weapon 1 at 500 reads "$500".
  for (size_t i = 0; i < weaponCostText.size() && i < weaponCost.size(); ++i)
    if (Text* t = weaponCostText[i].Get())
      t->text = saves.isWeaponOwned(static_cast<int>(i)) ? std::string() : fmt::format("${}", weaponCost[i]);
}

void WeaponManager::HideAllDescriptionPanel() {
  for (auto& p : weaponDescriptionPanel)
    if (p) p->SetActive(false);
}

void WeaponManager::OnWeaponSelect(int currentIndex) {
  PlayClick();
  SaveManager* saves = Saves();
  if (saves) saves->state.currentWeapon = currentIndex;  // saved with the next save
  HideAllDescriptionPanel();
  ShowOnly(Weapons, currentIndex, [](GameObject& g, bool on) { SetShown(g, on); });
  ShowOnly(weaponCostText, currentIndex, [](Text& t, bool on) { SetShown(t, on); });
  if (GameObject* panel = At(weaponDescriptionPanel, currentIndex)) panel->SetActive(true);
  if (purchaseButton && saves) SetShown(*purchaseButton, !saves->isWeaponOwned(currentIndex));
  GetLog().Info("kuch bhi ");
}

void WeaponManager::On_Next() {
  // The last step goes from 3 to 4, the fifth weapon; at 4 the press does nothing.
  if (weapon_Integer <= 3) {
    ++weapon_Integer;
    OnWeaponSelect(weapon_Integer);
  }
}

void WeaponManager::On_Back() {
  if (weapon_Integer > 0) {
    --weapon_Integer;
    OnWeaponSelect(weapon_Integer);
  }
}

void WeaponManager::OnPurchaseButton() {
  PlayClick();
  SaveManager* found = Saves();
  if (!found) return;
  SaveManager& saves = *found;
  int index = saves.state.currentWeapon;
  // BuyWeapon does not check ownership itself and would charge a second time.
  if (saves.isWeaponOwned(index)) return;
  // A selection from an edited record may name no shop weapon: there is no price to charge.
  if (index < 0 || static_cast<size_t>(index) >= weaponCost.size()) {
    GetLog().Warning(fmt::format("Weapon {} is not in the shop; nothing bought", index));
    return;
  }
  std::string message;
  // BuyWeapon returns the same false for too little cash and for a refused save; this tells them
  // apart. With 400 against a price of 500 it is the cash.
  const bool enoughCash = saves.state.gold >= weaponCost[index];
  if (saves.BuyWeapon(index, weaponCost[index])) {
    if (Text* label = At(weaponCostText, index)) label->text.clear();
    if (purchaseButton) SetShown(*purchaseButton, false);
    message = "Successfully Purchased!";
  } else if (enoughCash) {
    // The store did not take it: nothing was bought, and the screen must not say otherwise.
    GetLog().Warning(fmt::format("Buying weapon {} could not be saved; the cash is kept", index));
    message = "Purchase failed: could not be saved";
  } else {
    message = "Don't have Enough Cash!";
  }
  // Left running, the old routine would clear the new text early: messages at 0 s and 1 s would
  // both vanish at 1.5 s.
  StopRoutine(message_);
  message_ = StartRoutine(ShowStatusText(std::move(message)));
}

Routine WeaponManager::ShowStatusText(std::string text) {
  if (statusText) statusText->text = std::move(text);
  co_await Seconds(kStatusSeconds);
  // Checked again because the label may have gone during the wait.
  if (statusText) statusText->text.clear();
}

}  // namespace ct::game
