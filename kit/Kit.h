// CT Ops shooter kit: the player (input, movement, mouse look, iron sights, gun sway, head
// bob, visible body, the player component, health), weapons, the weapon inventory, grenades,
// body-part hitboxes, the NPC damage and attack components, and waypoint groups.
//
// Layering
//   The kit uses the engine only. Where it has to reach the game it calls the hooks of
//   KitHooks (a World service the game fills in once); with a hook left empty the kit's own
//   rule applies, as each hook says.
//
// Ownership
//   Every part is a component owned by its object. References between parts are Ref<>s,
//   wired by the scene builder (see kit/PlayerRig.h) before the scene goes live; a part whose
//   reference reads empty skips the work that needs it. Raw pointers handed to hooks are valid
//   for the call only.
//
// Time and order
//   Everything counts game time and steps with the scaled frame time: at time scale 0 nothing
//   moves, turns or fires. The rig attaches the parts so that, each frame, input is read
//   first, then look, movement, head bob, the view, the look ray and last the weapons.
//   Randomness (spread, slow-motion chance) comes from the world's Random, so a run is
//   repeatable from its seed.
//
// Limits
//   Per-frame work allocates nothing once the vectors it reuses have grown; shots, throws,
//   blasts and deaths are events and may allocate. One player per scene.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/Anim.h"
#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "engine/gfx/Gfx.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"

namespace ct::kit {

class DamageComponent;
class HitBox;
class PlayerComponent;
class WeaponInventory;

// ---------------------------------------------------------------------------------------
// Physics layers and the player's tag. NPC sight casts test all five layers (mask 1059841).

inline constexpr int kLayerDefault = 0;         // world geometry: level blocks, props, the bomb
inline constexpr int kLayerWorldCollision = 10;  // walkable world geometry: floors, ramps
inline constexpr int kLayerPlayer = 11;         // the player's capsule
inline constexpr int kLayerNpc = 13;            // NPC body-part hitboxes and NPC colliders
inline constexpr int kLayerPlayerLean = 20;     // the player's lean collider (what a peek exposes)

inline constexpr uint32_t kMaskWorld = LayerMask({kLayerDefault, kLayerWorldCollision});
// The player's look ray and bullets: world and NPCs, never the player's own colliders.
inline constexpr uint32_t kMaskPlayerRay = LayerMask({kLayerDefault, kLayerWorldCollision, kLayerNpc});
// What the player's capsule collides with. The lean collider is on it too; the ignored pair
// with the capsule keeps the player from bumping into its own peek.
inline constexpr uint32_t kMaskPlayerMove = LayerMask({kLayerDefault, kLayerWorldCollision, kLayerNpc, kLayerPlayerLean});
// Everything an NPC's shot or sight can meet.
inline constexpr uint32_t kMaskNpcSearch =
    LayerMask({kLayerDefault, kLayerWorldCollision, kLayerPlayer, kLayerNpc, kLayerPlayerLean});
static_assert(kMaskNpcSearch == 1059841u);

// The tag of the player's body; the game, the window and the kit find the player by it.
inline constexpr const char* kTagPlayer = "Player";

// Input names the kit reads.
inline constexpr const char* kButtonFire = "Fire";
inline constexpr const char* kButtonUse = "Use";
inline constexpr const char* kButtonJump = "Jump";
inline constexpr const char* kButtonCrouch = "Crouch";
inline constexpr const char* kButtonProne = "Prone";
inline constexpr const char* kButtonSprint = "Sprint";
inline constexpr const char* kButtonLeanLeft = "LeanLeft";
inline constexpr const char* kButtonLeanRight = "LeanRight";
inline constexpr const char* kButtonBomb = "Bomb";
inline constexpr const char* kButtonCamera = "Camera";
inline constexpr const char* kButtonGrenade = "Grenade";
inline constexpr const char* kButtonAim = "Aim";
inline constexpr const char* kButtonReload = "Reload";
inline constexpr const char* kButtonZoom = "Zoom";  // the same as Aim

// Messages the player's weapon sends when a shot hits an NPC body part.
inline constexpr std::string_view kHeadShotText = "Head Shot";
inline constexpr std::string_view kBodyShotText = "Body Shot";

// ---------------------------------------------------------------------------------------
// Hooks into the game

// One hit on an NPC. Pointers are valid for the call only.
struct DamageEvent {
  float amount = 0;
  GameObject* attacker = nullptr;  // the player's body, an NPC, or null (unknown)
  bool byPlayer = false;
  const HitBox* part = nullptr;    // the body part hit, null for blasts and unparted colliders
  Vec3 point;
  Vec3 direction;                  // the way the hit travelled
};

// The save record's weapon fields, as the inventory reads them when it is created.
struct WeaponRecord {
  int weaponOwned = 0;   // bit i: shop weapon i owned
  int currentWeapon = 0;  // shop weapon chosen last
};

// Filled in by the game; every hook may stay empty. Reached with KitHooks::Of(world).
struct KitHooks {
  // An NPC whose damage component carries the kill-report name fell below 1 hit point (once
  // per NPC). The game adds `reward` to the active mission's reward; where no live mission
  // manager exists it does nothing. Empty: no report.
  std::function<void(DamageComponent& npc, int reward)> reportKill;
  // The weapon's hit message: "Head Shot", "Body Shot", and "" to clear it 0.75 s after the
  // last hit. The game shows it on the active mission's status line. Empty: not shown.
  std::function<void(std::string_view text)> showStatusText;
  // Whether the running mission lets enemies fire: false once it is won or lost. Empty: the
  // only rule is that the player has at least 1 hit point.
  std::function<bool()> enemiesMayFire;
  // Every frame the player's look ray hits a collider (it is not called on a miss). The game
  // shows or hides its defuse and action buttons and starts escorts from it.
  std::function<void(PlayerComponent& player, const RaycastHit& hit)> lookRayHit;
  // Once per press of the use action, with what the look ray rests on (null: nothing). The
  // game commands friendly NPCs and gives move orders from it.
  std::function<void(PlayerComponent& player, const RaycastHit* hit)> usePressed;
  // An NPC is about to be hurt. The game writes its behaviour's bookkeeping (who attacked,
  // when) and may refuse the damage (friendly fire) by returning false. Empty: always hurt.
  std::function<bool(DamageComponent& npc, const DamageEvent& event)> npcHurt;
  // An NPC died (after the kill report). The game stops its behaviour.
  std::function<void(DamageComponent& npc)> npcDied;
  // The save record's look sensitivity; nullopt when there is no record. Empty: the mouse
  // look keeps its own value.
  std::function<std::optional<float>()> recordSensitivity;
  // Saves the record (the mouse look calls it after taking the record's sensitivity).
  std::function<void()> saveRecord;
  // The save record's weapon fields; nullopt when there is no record. Empty or nullopt: no
  // shop weapon owned, shop weapon 0 chosen.
  std::function<std::optional<WeaponRecord>()> weaponRecord;

  static KitHooks& Of(World& world);  // created empty on first use, owned by the world
};

// What the player did and took lately, for the window's HUD (the hit marker, the damage
// direction, the blasts' flash and smoke). The kit writes it as things happen: a few stores
// per hit, hurt or blast, nothing per frame, no allocation after the first event of a world
// makes it. The game never reads it, so it changes nothing of a headless run. Times are game
// time. Reached with PlayerFeedback::Of(world); Find(world) is null until the first event.
struct PlayerFeedback {
  // The player's last shot that hurt an NPC.
  float hitTime = -16;
  bool hitHead = false;    // by a part with a slow-motion kill chance
  bool hitKilled = false;  // the NPC died of it
  uint32_t hits = 0;       // hits so far
  // Harm to the player from somewhere (a shot's muzzle, a blast's centre), the newest at
  // harm[(harmCount - 1) % kSlots]; several shooters at once each keep their own.
  struct Harm {
    float time = -16;
    Vec3 from;
    float amount = 0;
  };
  // Grenades gone off, anywhere, the newest at blasts[(blastCount - 1) % kSlots].
  struct Blast {
    float time = -16;
    Vec3 centre;
    float radius = 0;
  };
  static constexpr uint32_t kSlots = 8;
  std::array<Harm, kSlots> harm{};
  uint32_t harmCount = 0;
  std::array<Blast, kSlots> blasts{};
  uint32_t blastCount = 0;

  void Hit(float time, bool head, bool killed);
  void Harmed(float time, Vec3 from, float amount);
  void Exploded(float time, Vec3 centre, float radius);
  static PlayerFeedback& Of(World& world);
  static const PlayerFeedback* Find(World& world);
};

// ---------------------------------------------------------------------------------------
// Player parts. The arrangement (built by BuildPlayer, kit/PlayerRig.h):
//
//   mainObj                    root of the rig
//   +- playerObj               the body, tag "Player", layer 11: InputControl,
//   |  |                       MovementController, PlayerComponent, IronSights, HeadBob,
//   |  |                       PlayerHealth, CapsuleCollider, optionally WorldRecenter
//   |  +- leanObj              moves sideways when leaning; SphereCollider on layer 20
//   |  +- visibleBodyObj       VisibleBody, at the feet
//   |     +- fpBody            Look: the first-person body
//   |     +- shadowBody        Look: the full figure (shadow only in first person)
//   |     +- bodyWeapon        Look: the figure's weapon (shadow only in first person)
//   +- lookPivot               MouseLook
//      +- Main Camera          tilt node: PlayerView (or the game's camera), Animation,
//         |                    AudioListener
//         +- weaponObj         GunSway, WeaponInventory
//            +- weaponOrder0..9  one Weapon each
//
// The body's position is the middle of its capsule (feet at position - height / 2).

// The player's controls, sampled once per frame from the engine's Input.
class InputControl : public Component {
 public:
  CT_COMPONENT(InputControl)
  bool inputEnabled = true;  // false: every flag and axis reads released / 0

  bool fireHold = false, firePress = false;
  bool aimHold = false, aimPress = false;
  bool useHold = false, usePress = false;  // "Use": the action button
  bool jumpPress = false, jumpHold = false;
  bool crouchPress = false, pronePress = false;
  bool sprintHold = false;
  bool leanLeftHold = false, leanRightHold = false;
  bool defuseHold = false;                     // the touch button "Bomb"
  bool cameraPress = false, cameraHold = false;  // "Camera": third-person switch
  bool grenadePress = false, grenadeHold = false;
  bool reloadPress = false;
  int selectSlotPress = -1;  // number key 0..9 pressed this frame, else -1
  float moveX = 0, moveY = 0;  // "Horizontal", "Vertical", each -1..1
  float lookX = 0, lookY = 0;  // "Mouse X", "Mouse Y": this frame's look travel
  float scroll = 0;            // "Mouse Scroll Wheel"
  // The on-screen buttons the game offers only at times: the defuse button "Bomb" and the
  // action button "Use". The game's look-ray rules set them; the front ends draw and accept
  // a button only while it is shown, and a hidden button reads released here, whatever
  // holds it (touch, keyboard or script).
  bool defuseButtonShown = false;
  bool useButtonShown = true;

  // Whether the on-screen button of that input name is shown (buttons the game never hides
  // always are).
  bool ButtonShown(std::string_view name) const;
  void OnFrame() override;
};

// Turns the look pivot: yaw from "Mouse X", pitch from "Mouse Y", plus weapon recoil.
// Pitch is positive upwards; the pivot's rotation is Euler(-(pitch + recoilY), yaw + recoilX, 0)
// applied after originalRotation. While `thirdPerson` is set the camera owns the pivot and
// only yaw and pitch are integrated.
class MouseLook : public Component {
 public:
  CT_COMPONENT(MouseLook)
  Ref<InputControl> input;
  float sensitivity = 4;      // the save record's mouseSensitivity
  float lookScale = 0.5f;     // degrees per unit of look travel at sensitivity 1
  float minimumPitch = -85, maximumPitch = 85;
  float yaw = 0, pitch = 0;
  float horizontalDelta = 0, verticalDelta = 0;  // this frame's turn, degrees
  float recoilX = 0, recoilY = 0;                // horizontal and vertical recoil, degrees
  float recoilRecovery = 8;                      // per second, exponential
  Quat originalRotation, yawRotation, pitchRotation;
  bool thirdPerson = false;
  bool idleRotate = false;     // the third-person camera orbits the idle player: the body keeps its yaw
  float playerMovedTime = 0;

  void AddRecoil(float up, float side) {
    recoilY += up;
    recoilX += side;
  }
  void OnFrame() override;
};

class PlayerHealth;
class PlayerView;
class WorldRecenter;

// The capsule character controller: walk, sprint, crouch, prone, jump, gravity, slopes and
// steps, lean. Moves the body by sweeping its capsule through the physics world.
class MovementController : public Component {
 public:
  CT_COMPONENT(MovementController)
  Ref<CapsuleCollider> capsule;  // on the body; its height changes with the stance
  Ref<GameObject> mainObj;       // the rig's root
  Ref<GameObject> leanObj;
  Ref<SphereCollider> leanCol;   // on leanObj; its pair with the capsule is ignored
  Ref<GameObject> visibleBodyObj;
  Ref<InputControl> input;
  Ref<MouseLook> mouseLook;
  Ref<PlayerHealth> health;

  float walkSpeed = 4, sprintSpeed = 7, crouchSpeed = 2, proneSpeed = 1;
  float groundAcceleration = 40, airAcceleration = 8;  // units per second squared
  float jumpSpeed = 6.5f;    // about a 1 m jump
  float gravity = 20, maxFallSpeed = 40;
  float standHeight = 2, crouchHeight = 1.2f, proneHeight = 0.8f;  // at least twice the radius
  float heightChangeSpeed = 4;   // capsule height units per second
  float eyeBelowTop = 0.15f;     // the view sits this far below the top of the capsule
  float stepOffset = 0.4f;       // highest step walked up
  float slopeLimit = 50;         // degrees; steeper is a wall
  float skinWidth = 0.02f;
  // The camera rolls the view by three times leanAngle.
  float leanDistance = 0.6f, leanMaxAngle = 5, leanSpeed = 4;
  uint32_t clipMask = kMaskPlayerMove;

  Vec3 velocity;
  bool grounded = false, moving = false, sprintActive = false, jumping = false;
  bool crouched = false, prone = false;
  float fallingDistance = 0;     // how far below the highest point of this fall; 0 on the ground
  float lastLandingFall = 0;     // fallingDistance at the last landing
  float inputX = 0, inputY = 0;  // sideways and forward input of this frame
  float leanAmt = 0;             // signed, -1 (left) .. 1 (right); 0 upright
  float leanPos = 0;             // sideways distance of the lean object, walls respected
  float leanAngle = 0;           // degrees, positive leaning right
  float viewOffset = 0.85f;      // height of the view above the body's position
  float lastObjectDropTime = -10;  // game time the player last dropped a carried object
  // The level's floor: a body whose feet sink below fallFloor has fallen out of the level and
  // is put back, standing, at respawnPoint's position facing respawnYaw (see Respawn).
  float fallFloor = -std::numeric_limits<float>::infinity();
  Ref<GameObject> respawnPoint;  // the feet's start; under mainObj, so it moves with the world
  Ref<PlayerView> view;          // told of a respawn, so the camera jumps with the body
  float respawnYaw = 0;
  int respawns = 0;              // falls out of the level so far

  float CapsuleHeight() const;
  // Puts the body at `position` (its capsule's middle) and stops it.
  void Teleport(Vec3 position);
  // Back at the start after a fall out of the level; logged as a warning.
  void Respawn();

  void OnCreate() override;
  void OnFrame() override;

 private:
  bool Sweep(Vec3 pos, float height, Vec3 dir, float dist, RaycastHit* hit);
  Vec3 Slide(Vec3 pos, float height, Vec3 delta, bool horizontal, bool* landed, bool* ceiling);
  void Depenetrate(Vec3& pos, float height);
  bool WalkableEdge(Vec3 point, Vec3 centre);
  void UpdateLean(Vec3 pos, float dt);
  float airTopY_ = 0;
  std::vector<Penetration> pens_;
};

// The player's health: current and maximum hit points.
class PlayerHealth : public Component {
 public:
  CT_COMPONENT(PlayerHealth)
  float hitPoints = 100;
  float maximumHitPoints = 100;
  float lastHitTime = -16;
  float lastBlastTime = -16;  // game time a grenade's blast last hurt the player (the camera shakes)

  bool IsDead() const { return !(hitPoints >= 1); }
  void ApplyDamage(float damage);   // ignores non-positive and non-finite amounts
  void HealPlayer(float amount);    // up to the maximum
};

// Values the camera and the player's parts share. Sits on the main camera. The game's camera
// component derives from it (so it carries these fields under these names) and replaces
// OnFrame; the kit's own OnFrame is a plain first-person follow for scenes without it.
class PlayerView : public Component {
 public:
  CT_COMPONENT(PlayerView)
  Ref<GameObject> playerObj;  // the body; NPCs find the player through it
  Ref<GameObject> weaponObj;
  bool thirdPersonActive = false;
  float zoomDistance = 0, currentDistance = 0;
  float lerpSpeedAmt = 0;
  float dampOriginX = 0;      // sideways head bob, written by HeadBob
  float dampOriginY = 0;      // view height above the body plus vertical bob, written by HeadBob
  Vec3 bobAngles;             // pitch, yaw, roll of the bob, written by HeadBob
  float movingTime = 0;       // last scripted move of the player
  bool viewUnderwater = false;

  void OnFrame() override;    // the plain follow
};

// World recentring, optional, on the body: when the body strays farther than
// `recenterDistance` from the origin across the ground, every root of its scene moves back by
// the body's horizontal offset, so far-off positions keep their float precision. The camera
// reads `lastRecenterTime` to jump with the body instead of smoothing across the shift.
// Everything in the scene moves together (colliders are marked moved); a baked navigation
// mesh does not move, so a scene with NPC navigation keeps its play area well inside the
// distance.
class WorldRecenter : public Component {
 public:
  CT_COMPONENT(WorldRecenter)
  float recenterDistance = 400;
  float lastRecenterTime = -16;  // game time of the last recentring
  Vec3 totalShift;               // everything moved so far

  void Recenter();  // now, by the body's horizontal offset
  void OnFrame() override;

 private:
  std::vector<Collider*> colliders_;
};

// Head bob: writes the view's bob offsets and angles from the body's movement. The angles
// are this frame's change of the bob's tilt: the camera adds them to its tilt every frame
// and eases the tilt back to level, so the view sways with the step.
class HeadBob : public Component {
 public:
  CT_COMPONENT(HeadBob)
  Ref<MovementController> movement;
  Ref<PlayerView> view;
  float bobSpeed = 1.8f;            // steps per second at walking speed
  float bobAmountX = 0.04f, bobAmountY = 0.035f;
  float bobRoll = 0.6f, bobPitch = 0.4f;  // degrees at full bob
  float bobPhase = 0, bobFactor = 0;
  Vec3 bobTilt;  // the bob's tilt now (pitch, yaw, roll); bobAngles is its change this frame

  void OnFrame() override;
};

// Iron sights: where the weapon sits (hip or sights), and the roll values the camera reads.
class IronSights : public Component {
 public:
  CT_COMPONENT(IronSights)
  Ref<PlayerComponent> player;
  Ref<MovementController> movement;
  Ref<InputControl> input;
  Ref<HeadBob> headBob;
  Ref<GameObject> weaponObj;
  Vec3 hipPosition{0.22f, -0.2f, 0.35f};
  Vec3 aimPosition{0, -0.12f, 0.28f};
  float aimSpeed = 6;  // fraction per second
  float aimFraction = 0;
  // Camera roll inputs.
  float sprintStrafeRoll = 2, walkStrafeRoll = 1;
  // The camera multiplies these by -100 (-500 or -1000 in slow motion) and the side sway.
  float lookRoll = 0.3f, slowLookRoll = 0.06f, swimLookRoll = 0.2f;
  float rollReturnSpeed = 4, rollReturnSpeedSwim = 2;
  float sideSway = 0, raiseSway = 0;  // the weapon's lag from looking (side is read as the weapon side sway)
  float jumpAmt = 0;                  // gun dip, written by the camera

  void OnFrame() override;
};

// Gun sway on the weapon object: a small rotation lag behind the look.
class GunSway : public Component {
 public:
  CT_COMPONENT(GunSway)
  Ref<MouseLook> mouseLook;
  float swayAmount = 0.6f, swaySmooth = 10, maxSway = 4;
  float localRaise = 0, localSide = 0;  // degrees

  void OnFrame() override;
};

// The visible body under the player, placed at the feet. Three renderers: the first-person
// body (`fpBodyRenderer`, drawn in first person only), the full figure (`shadowBodyRenderer`)
// and its weapon (`weaponRenderer`), which only cast a shadow in first person. When the view
// turns to third person it shows the full figure and its weapon and hides the first-person
// body; the way back is the camera's (it resets all three when it returns to first person),
// so the visible body never undoes the camera's choice.
class VisibleBody : public Component {
 public:
  CT_COMPONENT(VisibleBody)
  Ref<MovementController> movement;
  Ref<PlayerView> view;
  Ref<Look> fpBodyRenderer;
  Ref<Look> shadowBodyRenderer;
  Ref<Look> weaponRenderer;
  float camModeSwitchedTime = 0;  // written by the camera when its third-person mode changes

  void OnFrame() override;

 private:
  bool wasThirdPerson_ = false;
};

// The player component: the look ray, the use action, aiming.
class PlayerComponent : public Component {
 public:
  CT_COMPONENT(PlayerComponent)
  Ref<InputControl> input;
  Ref<MovementController> movement;
  Ref<PlayerHealth> health;
  Ref<WeaponInventory> inventory;
  Ref<MouseLook> mouseLook;
  Ref<GameObject> weaponObj;
  Ref<GameObject> mainCamObj;
  Ref<PlayerView> view;  // in third person the look ray starts level with the body, not behind it
  float lookRange = 100;
  uint32_t rayMask = kMaskPlayerRay;
  bool rootRemoved = false;  // the body was taken out from under mainObj
  bool zoomed = false;       // aiming down the sights
  bool firstSight = false;   // free for the game's look-ray hook (first objective sighting)
  // The last look ray: lookHit's pointers are valid for this frame only; lookObj holds on.
  bool lookHitValid = false;
  RaycastHit lookHit;
  Ref<GameObject> lookObj;

  // The main camera's position; in third person moved forward by the camera's distance, so
  // the look ray and shots do not start behind the player (at something between the two).
  Vec3 LookOrigin() const;
  Vec3 AimDirection() const;   // the current weapon's forward, else the camera's
  void OnFrame() override;
};

// ---------------------------------------------------------------------------------------
// Weapons

// Where a shot went: kept for the window's tracers and impacts (the game never reads it back).
struct ShotRecord {
  Vec3 from, to, normal;
  float time = -16;       // game time of the shot
  bool hit = false;       // something was in the way (else `to` is at the range)
  Ref<GameObject> object; // what it met
};

// A hitscan weapon (or the knife: a short-range one without ammunition).
class Weapon : public Component {
 public:
  CT_COMPONENT(Weapon)
  Ref<WeaponInventory> inventory;
  std::string weaponName;
  bool haveWeapon = false;   // the slot is available
  bool automatic = true;     // fires while held (else once per press)
  float damage = 25;
  float fireRate = 0.1f;     // seconds between shots
  float range = 300;
  float spread = 1.5f;       // degrees from the hip; a third of it aiming
  int pellets = 1;
  int bulletsPerClip = 30;   // 0: no ammunition (melee)
  int bulletsLeft = 30;
  int ammo = 90, maxAmmo = 90;  // reserve
  float reloadTime = 1.5f;
  float readyTime = 0.35f;   // raising it after a switch
  float recoilAmt = 0.8f;    // degrees up per shot
  bool silentShots = false;
  Vec3 muzzle{0, 0, 0.35f};  // where a shot leaves, in the weapon's space (its flash in view)
  float shootStartTime = -16;  // game time the last shot started
  bool reloading = false;
  int shotsFired = 0;
  static constexpr int kShotRecords = 8;  // a shotgun's pellets at least
  ShotRecord shots[kShotRecords];
  int nextShot = 0;
  uint32_t bulletMask = kMaskPlayerRay;
  ClipRef fireSnd;
  Ref<AudioSource> audioSource;

  void FillAmmo();
  bool CanFire() const;
  bool Fire();  // one shot now if the weapon may fire; true when it fired
  void StartReload();
  Vec3 AimDirection() const { return GetTransform().Forward(); }

  void OnFrame() override;
  void OnDisable() override;

 private:
  Routine Reload();
  void ShootRay(Vec3 origin, Vec3 dir);
};

// The player's weapons by slot, the weapon switch, grenades and the hit message.
// Slots: 0 knife and 1 sidearm (always available), 2..6 the five shop weapons (shop weapon i
// is slot i + 2), 7..9 further weapons given only by GiveAllWeaponsAndAmmo.
class WeaponInventory : public Component {
 public:
  CT_COMPONENT(WeaponInventory)
  static constexpr int kShopWeaponCount = 5;
  static constexpr int kFirstShopSlot = 2;

  Ref<PlayerComponent> player;
  Ref<InputControl> input;
  std::vector<Ref<Weapon>> weaponOrder;  // by slot
  int currentWeapon = 2;   // slot in hand
  int firstWeapon = 2;     // slot drawn when the inventory starts
  bool switching = false;
  bool offhandThrowActive = false;
  int grenades = 3, maxGrenades = 99;
  float switchTime = 0.25f;  // putting the current weapon away
  // Grenades.
  float grenadeThrowSpeed = 16, grenadeFuse = 3, grenadeRadius = 6, grenadeDamage = 150;
  // Slow motion after a kill by a part with a slow-motion kill chance.
  float slowMoTimeScale = 0.35f, slowMoDuration = 1.0f;  // duration in real seconds
  bool slowMoActive = false;
  float hitMessageTime = 0.75f;

  Weapon* CurrentWeapon() const;
  bool IsSlotAvailable(int slot) const;
  // Owned shop weapon i makes slot i + 2 available with full ammunition; the chosen shop
  // weapon is the first and current weapon (shop weapon 0 when the choice is out of range or
  // not owned; shop weapon 0 costs nothing and is always available). Only before play starts.
  void ApplyRecord(const WeaponRecord& record);
  void GiveAllWeaponsAndAmmo();
  // Puts the current weapon away (switchTime) and raises the one in `slot` (its readyTime).
  // An unavailable slot, or the one already in hand, changes nothing. A newer switch
  // supersedes an older one still running. isOffhandThrow: only put the weapon away (the hand
  // is free for a throw); endOffhandThrow: raise `slot` without putting anything away.
  // Any component may start it: mgr.StartRoutine(inventory->SelectWeapon(5, false, false)).
  Routine SelectWeapon(int slot, bool isOffhandThrow, bool endOffhandThrow);
  void AddGrenades(int count);  // negative counts are ignored
  bool ThrowGrenade();          // starts the off-hand throw; false without grenades or while busy
  // "Head Shot" / "Body Shot": replaces the shown message and clears it hitMessageTime later.
  void ShowHitMessage(std::string_view text);
  void TriggerSlowMotion();

  void OnCreate() override;
  void OnFrame() override;

 private:
  Routine OffhandThrow();
  Routine HitMessage(std::string_view text);
  void SpawnGrenade();
  uint64_t switchSerial_ = 0;
  double switchDeadline_ = 0;
  RoutineId hitMessage_;
  double slowMoEnd_ = 0;
  bool applied_ = false;
};

// A thrown grenade: flies, bounces, and after its fuse damages everything within its radius
// (full damage at the centre, none at the edge).
class Grenade : public Component {
 public:
  CT_COMPONENT(Grenade)
  Ref<GameObject> thrower;
  Vec3 velocity;
  float fuseTime = 3, radius = 6, damage = 150;
  float gravity = 20, bounce = 0.35f, size = 0.08f;
  uint32_t clipMask = kMaskWorld;
  uint32_t damageMask = LayerMask({kLayerNpc, kLayerPlayer});
  bool exploded = false;

  void Explode();
  void OnCreate() override;
  void OnFrame() override;

 private:
  double thrownTime_ = 0;
};

// ---------------------------------------------------------------------------------------
// NPC parts

// A body part: a collider object under an NPC. Damage to it is multiplied; a part with a
// slow-motion kill chance above 0 is a head ("Head Shot").
class HitBox : public Component {
 public:
  CT_COMPONENT(HitBox)
  float damageMultiplier = 1;
  float slowMoKillChance = 0;
  bool IsHead() const { return slowMoKillChance > 0; }
  DamageComponent* Owner() const { return GetGameObject().GetComponentInParent<DamageComponent>(); }
};

// An NPC's hit points and death.
class DamageComponent : public Component {
 public:
  CT_COMPONENT(DamageComponent)
  float hitPoints = 100;
  bool dead = false;
  // Kill report: an NPC whose object has this name reports `killReward` once when it falls
  // below 1 hit point.
  std::string killReportName = "SoldierBadNPCColliders(Clone)";
  int killReward = 50;
  bool killReported = false;
  float removeDelay = 0.25f;  // game seconds from death to removal; negative: never removed
  float lastHitTime = -16;
  Ref<GameObject> lastAttacker;

  // Hurts the NPC (after the npcHurt hook agrees). Non-positive or non-finite amounts and a
  // dead NPC are ignored.
  void ApplyDamage(float amount, const DamageEvent& event);
  void Die();
};

// An NPC's gun. Fire() aims at `aimTarget` (the player when empty) with spread and damage,
// and fires only while the player has at least 1 hit point, the NPC lives and the
// enemiesMayFire hook (if any) allows it.
class NpcAttack : public Component {
 public:
  CT_COMPONENT(NpcAttack)
  float damage = 8;
  float spread = 3;        // degrees
  float range = 60;
  float muzzleHeight = 1.45f, muzzleForward = 0.35f;
  Ref<GameObject> aimTarget;  // empty: the player
  float aimHeight = -1;       // above the target's position; negative: a quarter of the player's capsule
  // A shot at something other than the player passes through the player's colliders unless
  // this is set: an NPC firing at another NPC never hits the player by default.
  bool hitPlayerWhenAimingElsewhere = false;
  uint32_t hitMask = kMaskNpcSearch;
  ClipRef fireSnd;
  Ref<AudioSource> audioSource;
  int shotsFired = 0;
  float lastFireTime = -16;
  ShotRecord lastShot;

  bool MayFire();
  bool Fire();
  void OnCreate() override;

 private:
  static constexpr size_t kShotHitsRoom = 32;  // a shot through a crowd, reserved once
  std::vector<RaycastHit> hits_;
  Ref<PlayerHealth> player_;
};

// An ordered list of waypoints: an NPC route.
class WaypointGroup : public Component {
 public:
  CT_COMPONENT(WaypointGroup)
  std::vector<Ref<GameObject>> wayPoints;
};

}  // namespace ct::kit
