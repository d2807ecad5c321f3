// Small components the scenes attach to objects: the HUD's weapon picture (SpriteChanger),
// a spinning display model (Wepon_rotation), markers that face the camera (Billboard), and
// two that do nothing at all (T_ItalyManager, the terrorist side's empty Italy manager, and
// ParticleEmitter).
//
// Layering: game/missions; reads the kit's weapon inventory and the UI's images.
// Ownership: each belongs to its object; references are Refs wired by the scene builder.
// Time and order: once per frame each; Wepon_rotation turns a fixed amount per frame, not
//   per second.
// Limits: no allocation per frame (a picture name is copied only when it changes).
#pragma once

#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/ui/UI.h"
#include "kit/Kit.h"

namespace ct::game {

// Shows the picture of the weapon in hand: entry k of weaponImages for inventory slot k.
class SpriteChanger : public Component {
 public:
  CT_COMPONENT(SpriteChanger)
  Ref<kit::WeaponInventory> inventory;
  std::vector<std::string> weaponImages;  // "" is an empty entry
  int weaponIndex = 0;                    // slot shown last
  Ref<Image> image;                       // the image on this object, taken on the first frame

  void OnFirstFrame() override;
  void OnFrame() override;
};

// Turns its object about the world's vertical axis by `speed` degrees every frame.
class Wepon_rotation : public Component {
 public:
  CT_COMPONENT(Wepon_rotation)
  int speed = 0;
  void OnFrame() override;
};

// Keeps its object's forward axis on the main camera while a player is in the scene.
class Billboard : public Component {
 public:
  CT_COMPONENT(Billboard)
  void OnFrame() override;
};

class T_ItalyManager : public Component {
 public:
  CT_COMPONENT(T_ItalyManager)
};

class ParticleEmitter : public Component {
 public:
  CT_COMPONENT(ParticleEmitter)
};

}  // namespace ct::game
