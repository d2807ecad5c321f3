// CT Ops shooter kit: builders for scenes. The player rig, an NPC's kit parts and hitboxes,
// waypoint groups, and a read-out of the player for dumps.
//
// The builders only create objects and wire references; they run while a scene is being
// built (not live yet), so the parts get OnCreate once the scene goes live. Returned pointers
// are valid while the scene is being built; keep Ref<>s beyond that.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kit/Kit.h"

namespace ct::kit {

struct PlayerRigSettings {
  Vec3 feet;          // where the player stands, in the parent's space
  float yaw = 0;      // facing, degrees
  GameObject* parent = nullptr;  // the level root to build under, or the scene root
  float hitPoints = 100;
  int grenades = 3;
  // Adds the camera component to the main camera. The game passes one that adds its own
  // camera (derived from PlayerView); empty: the kit's PlayerView with its plain follow.
  std::function<PlayerView*(GameObject& mainCamera)> addView;
  bool worldRecenter = false;  // adds the world-recenter component to the body
  // Feet below this height have fallen out of the level: the player is put back at `feet`.
  float fallFloor = -std::numeric_limits<float>::infinity();
};

struct PlayerRig {
  GameObject* mainObj = nullptr;
  GameObject* body = nullptr;  // "playerObj", tag "Player"
  GameObject* leanObj = nullptr;
  GameObject* visibleBodyObj = nullptr;
  GameObject* lookPivot = nullptr;
  GameObject* mainCamera = nullptr;  // "Main Camera", tag "MainCamera"
  GameObject* weaponObj = nullptr;
  InputControl* input = nullptr;
  MovementController* movement = nullptr;
  MouseLook* mouseLook = nullptr;
  PlayerComponent* player = nullptr;
  PlayerHealth* health = nullptr;
  IronSights* ironSights = nullptr;
  HeadBob* headBob = nullptr;
  VisibleBody* visibleBody = nullptr;
  GunSway* gunSway = nullptr;
  PlayerView* view = nullptr;
  WeaponInventory* inventory = nullptr;
  WorldRecenter* worldRecenter = nullptr;  // only when asked for
  std::vector<Weapon*> weapons;  // by slot
};

// Builds the whole player (see the arrangement in kit/Kit.h) with the ten weapon slots.
PlayerRig BuildPlayer(Scene& scene, const PlayerRigSettings& settings);

// What a weapon looks like in hand. BuildPlayer gives each weapon object one child named
// "<look>Model" ("pistolModel", "rifleModel", ...) whose children are the parts, Looks marked
// inView in the weapon's space: z forward from the hand on the grip at the origin, y up.
enum class WeaponLook : uint8_t { Knife, Pistol, Smg, Shotgun, Rifle, Sniper, Carbine, MachineGun };
const char* WeaponLookName(WeaponLook look);  // "knife", "pistol", "smg", ...

// A look's parts: boxes in the model's space, each tilted about x by `pitch` degrees; the
// model sits at `offset` in the weapon's space, and shots leave at `muzzle` (weapon space).
// The shop's turning models are drawn from the same parts.
struct WeaponModelPart {
  const char* name;
  Vec3 centre, size;
  Color color;
  float pitch = 0;
};
struct WeaponModel {
  Vec3 offset, muzzle;
  std::vector<WeaponModelPart> parts;
};
const WeaponModel& WeaponModelOf(WeaponLook look);

// The weapon of each slot: name, handling and looks. Slot 2 + i is shop weapon i.
struct WeaponStats {
  const char* name;
  bool automatic;
  float damage, fireRate, range, spread;
  int pellets, bulletsPerClip, maxAmmo;
  float reloadTime;
  bool silentShots;
  WeaponLook look;
};
const std::vector<WeaponStats>& WeaponSlots();

struct NpcHitboxSettings {
  float height = 1.8f;  // from the NPC's position (its feet) to the top of the head
  float bodyRadius = 0.3f;
  float headRadius = 0.16f;
  float headMultiplier = 4, bodyMultiplier = 1;
  float headSlowMoChance = 0.3f;
};

// Adds two body parts under the NPC on layer 13: "Body" (capsule, feet to shoulders) and
// "Head" (sphere, with the slow-motion kill chance). Returns {body, head}.
std::vector<HitBox*> AddNpcHitboxes(GameObject& npc, const NpcHitboxSettings& settings = {});

struct NpcKitSettings {
  float hitPoints = 100;
  float attackDamage = 8;
  float attackSpread = 3;
  NpcHitboxSettings hitboxes;
};

struct NpcKit {
  DamageComponent* damage = nullptr;
  NpcAttack* attack = nullptr;
  std::vector<HitBox*> hitboxes;
};

// The kit's parts of an NPC: its gun's audio source (added first, so it is the object's first
// source), the damage component, the attack component and the hitboxes. The behaviour
// component and the navigation agent are the game's.
NpcKit AddNpcKit(GameObject& npc, const NpcKitSettings& settings = {});

// A waypoint group object with one child per point, "wayPoints0", "wayPoints1", ...
WaypointGroup* BuildWaypointGroup(Scene& scene, std::string name, const std::vector<Vec3>& points,
                                  GameObject* parent = nullptr);

// The player as a dump shows it; nullopt when no active object tagged "Player" has the kit.
struct PlayerStatus {
  Vec3 position;
  float hitPoints = 0;
  int grenades = 0;
  int currentWeapon = 0;
};
std::optional<PlayerStatus> ReadPlayerStatus(const World& world);

}  // namespace ct::kit
