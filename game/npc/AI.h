// CT Ops NPC behaviour: `AI`, the component every enemy, civilian and ally carries. It sets
// the NPC up, looks and listens for targets, guards or patrols, follows the player on
// command, and attacks through the kit's NPC attack component.
//
// Layering
//   Uses the engine, the kit and game/common. Finds the player through the main camera's
//   view component (kit::PlayerView, which the game's camera derives from): its playerObj
//   and weaponObj. The registry, spawner and move triggers it works with are in
//   game/npc/NpcWorld.h; the mission code above reads and sets its public fields.
//
// Ownership
//   Owned by the NPC's object. Everything it points at is held by Ref<>: the player's parts,
//   the kit parts of its own object, the target, the registry. A target that dies or goes
//   reads empty, which the perception step treats as "no target".
//
// Time and order
//   Decisions are timed routines of this component that step every 0.3 s of game time
//   (guard, patrol, attack); only the model yaw and the turn routine run every frame, and
//   footsteps wait their interval. Each NPC's first 0.3 s wait is shortened by a phase taken
//   from its registration order, so a thousand NPCs spread their steps over the frames of
//   a 0.3 s window instead of all deciding on one frame. Every random draw comes from the
//   world's Random, in step order, so a seed and a script give the same decisions.
//
// Limits
//   One physics cast per sight test into the reused `hits`, one path plan per travel
//   order; steps allocate nothing once vectors have grown (routine frames are the
//   scheduler's). A dead NPC stops every routine at once and disables this component, so no
//   one targets it any more.
#pragma once

#include <string>
#include <vector>

#include "engine/anim/Anim.h"
#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"
#include "kit/Kit.h"

namespace ct::game {

class NPCRegistry;
class NPCSpawner;

// What an NPC is doing, for the dump and the debug view.
enum class NpcState { Idle, Guard, Patrol, Attack, Hunt, Dead };
const char* NpcStateName(NpcState state);

class AI : public Component {
 public:
  CT_COMPONENT(AI)

  // --- references, filled at run time ---------------------------------------------------
  // Transforms are named by the object that carries them (the engine's transforms live in
  // their objects).
  Ref<GameObject> myTransform;
  Ref<GameObject> playerObj;
  Ref<GameObject> playerTransform;
  Ref<kit::MovementController> movementController;
  Ref<kit::WeaponInventory> weaponInventory;
  Ref<kit::Weapon> playerWeapon;
  Ref<kit::NpcAttack> attackComponent;
  Ref<kit::DamageComponent> damageComponent;
  Ref<NavAgent> agent;
  std::vector<Ref<Collider>> colliders;
  Ref<Animation> AnimationComponent;
  Ref<Animator> AnimatorComponent;
  Ref<GameObject> NPCMgrObj;
  Ref<NPCRegistry> registryComponent;
  Ref<NPCSpawner> spawnerComponent;
  Ref<GameObject> target;
  Ref<AI> TargetAIComponent;

  // --- set-up and movement ------------------------------------------------------------
  Ref<GameObject> objectWithAnims;  // the model; empty means the own object
  bool useAnimator = false;
  float randomSpawnChance = 1;
  bool spawned = false;
  float runSpeed = 6, walkSpeed = 1;
  float speedAmt = 1;
  float lastRunTime = 0;
  float walkAnimSpeed = 1, runAnimSpeed = 1, shootAnimSpeed = 1;
  float idleYaw = 0, movingYaw = 0, yawAmt = 0;
  Vec3 upVec = Vec3::Up();
  Vec3 startPosition;
  float spawnTime = 0;
  float pickNextDestDist = 2.5f;
  bool drawDebugGizmos = false;
  // The NPC's colliders ignore the player's capsule (set once by the first guard or patrol
  // step that finds the player), so the player can brush past without being pushed.
  bool collisionState = false;

  // --- route --------------------------------------------------------------------------
  bool huntPlayer = false;
  Ref<kit::WaypointGroup> waypointGroup;
  int firstWaypoint = 1;  // 1-based
  Ref<GameObject> curWayPoint;
  bool countBackwards = false;
  bool patrolOnce = false;
  bool walkOnPatrol = true;
  bool standWatch = false;

  // --- factions and attack state --------------------------------------------------------
  int factionNum = 1;  // 1 the player's side; 2 and 3 hostile
  bool playerAttacked = false;
  float attackedTime = -16;
  bool damaged = false;
  // Hits from an NPC of this NPC's own faction are refused; the player's hits always count
  // (an ally the player shoots turns on him). See docs/npc.md.
  bool ignoreFriendlyFire = false;
  float attackTime = -16;
  bool attackFinished = true;
  float shootRange = 15;
  float shootAngle = 3;
  float delayShootTime = 0.35f;
  float shotDuration = 0;
  float randShotDelay = 0.75f;

  // --- perception -----------------------------------------------------------------------
  float eyeHeight = 0.4f;
  float attackRange = 30;
  float attackRangeAmt = 30;
  float listenRange = 30;
  float sneakRangeMod = 0.4f;
  uint32_t searchMask = kit::kMaskNpcSearch;
  bool targetVisible = false, sightBlocked = false, playerIsBehind = false;
  Vec3 targetPos;
  float targetDistance = 0;
  Vec3 targetDirection;
  float targetEyeHeight = 0;
  Vec3 lastVisibleTargetPosition;
  bool pursueTarget = false;
  std::vector<RaycastHit> hits;
  static constexpr size_t kSightHitsRoom = 32;  // reserved when enabled
  RaycastHit attackHit;
  float timeout = 0;
  bool heardPlayer = false, heardTarget = false;

  // --- commands ---------------------------------------------------------------------------
  bool followPlayer = false;
  bool followOnUse = false;
  bool orderedMove = false;
  float commandedTime = 0, talkedTime = 0;
  bool turning = false, cancelRotate = false;
  bool leadPlayer = false;
  // Whether hostile NPCs may pick this NPC as their target. The hostage is on the player's side
  // but, unless its level says otherwise, its captors guard it rather than shoot it: a level
  // sets it where the player has a fair chance to keep them off (docs/npc.md).
  bool targetForEnemies = true;
  bool followed = false;  // mirrors followPlayer at each guard or patrol step

  // --- sounds -------------------------------------------------------------------------------
  Ref<AudioSource> vocalFx, footstepsFx;
  float vocalVol = 0.7f;
  std::vector<ClipRef> footSteps;
  float footStepVol = 0.5f;
  float walkStepTime = 1, runStepTime = 1;
  float stepInterval = 0;
  std::vector<ClipRef> tauntSnds, alertSnds;
  float tauntVol = 0.7f, alertVol = 0.7f;
  float tauntDelay = 2, tauntChance = 0.5f;
  float lastTauntTime = 0;
  bool alertTaunt = false;
  bool cancelAttackTaunt = false;
  ClipRef stayFx1, stayFx2, followFx1, followFx2;
  ClipRef moveToFx1, moveToFx2;
  ClipRef jokeFx, jokeFx2;
  int jokeActivate = 33;
  int jokeCount = 0;
  float jokePlaying = 0;

  // The level file's name for this NPC (objects of one template share a name).
  std::string npcId;
  // What the NPC is doing now (dump, debug view).
  NpcState state = NpcState::Idle;

  // --- operations ---------------------------------------------------------------------------
  void SpawnNPC();
  void TravelToPoint(Vec3 position);
  void SetSpeed(float speed);
  void ChangeFaction(int factionChange);
  void CanSeeTarget();
  void SearchTarget(Vec3 position = {});
  void CommandNPC();
  void GoToPosition(Vec3 position, bool runToPos);
  kit::WaypointGroup* Route() const { return waypointGroup.Get(); }
  GameObject* PickNextWaypoint(GameObject* currentWaypoint, int curWaypointNumber);

  // Routines (start them with StartRoutine; the behaviour starts its own).
  Routine StandWatch();
  Routine Patrol();
  Routine AttackTarget();
  Routine Shoot();
  Routine RotateTowards(Vec3 position, float rotationSpeed, float turnTimer, bool attacking);
  Routine PlayFootSteps();
  Routine UpdateModelYaw();

  // Points of the perception rules.
  Vec3 EyePoint() const;                 // position + upVec * eyeHeight
  Vec3 AimPointOf(GameObject& t) const;  // position + t's up * targetEyeHeight
  bool TargetIsPlayer() const;           // target is the player's body
  bool TargetIsLean() const;             // target is the player's lean object
  GameObject* LeanObject() const;
  float PlayerAimHeight() const;         // a quarter of the player's capsule height
  bool IsDead() const { return state == NpcState::Dead; }

  // Stops the behaviour for good: the NPC died.
  void Die();

  void OnEnable() override;
  void OnFirstFrame() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class NPCRegistry;
  void FindPlayer();
  void IdlePose();
  void StandStill();
  void FollowStep(float now);
  bool AttackCondition() const;
  void SightRangeAndCollisions(float now);
  float FirstWait();
  void PlayVoice(const ClipRef& clip, float volume);
  float Now() const { return static_cast<float>(Clock().time); }
  // The world's clock, found once: every step of a turn asks for the time, and the way there
  // through the object and its scene is two more blocks to fetch per NPC and frame.
  const Time& Clock() const {
    if (!clock_) clock_ = &GetTime();
    return *clock_;
  }
  mutable const Time* clock_ = nullptr;
  bool ValidTarget() const;
  GameObject* TargetObject() const { return target.Get(); }
  bool phaseUsed_ = false;
  int phaseIndex_ = -1;
  // The last step of a turn (RotateTowards): what it started from, the offset to the aim,
  // the step, and the rotation it gave.
  struct TurnStep {
    Quat from;
    float dx, dz, step;
  };
  TurnStep lastTurn_{Quat{0, 0, 0, 0}, 0, 0, -1};
  Quat lastTurned_;
  // The registry's bookkeeping: where it keeps this NPC, and when it came (ties go to the
  // first registered, as a walk of the registry's list would find them).
  NPCRegistry* registeredIn_ = nullptr;
  uint32_t nearHandle_ = 0xffffffffu;
  uint64_t registryOrder_ = 0;
};

}  // namespace ct::game
