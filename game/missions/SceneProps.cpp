/*
 * Runs once per frame for the weapon picture, the spinning model and the markers. A missing image,
 * player or camera skips that part's work for the frame.
 */
#include "game/missions/SceneProps.h"

#include "game/common/Common.h"

namespace ct::game {

void SpriteChanger::OnFirstFrame() { image = GetGameObject().GetComponent<Image>(); }

void SpriteChanger::OnFrame() {
  // Without an inventory the index keeps its last value, which still chooses the picture below.
  if (const kit::WeaponInventory* inv = inventory.Get()) weaponIndex = inv->currentWeapon;
  Image* img = image.Get();
  // No picture for the slot: the last one stays.
  if (!img || weaponIndex < 0 || weaponIndex >= static_cast<int>(weaponImages.size())) return;
  const std::string& picture = weaponImages[weaponIndex];
  if (!picture.empty() && img->sprite != picture) img->sprite = picture;
}

void Wepon_rotation::OnFrame() { GetTransform().Rotate(Vec3(0, static_cast<float>(speed), 0), true); }

void Billboard::OnFrame() {
  World& w = GetWorld();
  if (!w.FindWithTag(kTagPlayer)) return;
  if (const GameObject* cam = w.FindWithTag("MainCamera")) GetTransform().LookAt(cam->transform.Position());
}

}  // namespace ct::game
