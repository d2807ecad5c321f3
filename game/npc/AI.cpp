/*
 * Runs one NPC's behaviour as coroutines: it looks and listens for targets, moves over the
 * navmesh, turns and shoots, deciding about every 0.3 s. OnEnable gathers the components and
 * normally ends in SpawnNPC, which starts the footsteps and then guarding, patrolling or hunting.
 * The guard and patrol loops refresh perception with CanSeeTarget and, once AttackCondition holds,
 * wait inside AttackTarget, which in turn waits inside Shoot; the outer loop resumes when the
 * fight ends. These routines talk through shared fields: target and its visible and heard flags,
 * timeout, and attackFinished, which blocks new travel while a shot is under way. Die stops all
 * routines and disables the component, which is how other NPCs see that it is no longer a target.
 */
#include "game/npc/AI.h"

#include <cmath>
#include <cstring>

#include "game/common/Common.h"
#include "game/npc/NpcWorld.h"
#include "game/npc/NpcShared.h"

namespace ct::game {

namespace {

constexpr float kStep = 0.3f;  // seconds between decisions
constexpr int kPhases = 18;    // frames of a 0.3 s step at 60 fps: the spread of first waits

// These two models are handled as having no "shoot" clip: OnEnable leaves that clip alone, and
// Shoot neither fades to it nor adds its length to the wait.
bool IsCivilianModel(const GameObject& g) { return g.name == "MaleCivilian02" || g.name == "FemaleCivilian03"; }

}  // namespace

const char* NpcStateName(NpcState state) {
  switch (state) {
    case NpcState::Idle: return "idle";
    case NpcState::Guard: return "guard";
    case NpcState::Patrol: return "patrol";
    case NpcState::Attack: return "attack";
    case NpcState::Hunt: return "hunt";
    case NpcState::Dead: return "dead";
  }
  return "idle";
}

// ---------------------------------------------------------------------------------------
// Set-up

void AI::FindPlayer() {
  kit::PlayerView* view = FindPlayerView(GetWorld());
  // Without a player view the earlier references stay as they are, so the call can be repeated
  // later; OnFirstFrame and the hunting branch of SpawnNPC do so.
  if (!view) return;
  playerObj = view->playerObj;
  playerTransform = view->playerObj;
  if (GameObject* p = playerObj.Get()) movementController = p->GetComponent<kit::MovementController>();
  if (GameObject* w = view->weaponObj.Get()) weaponInventory = w->GetComponentInChildren<kit::WeaponInventory>(true);
}

// May run more than once for the same NPC, so the phase, the list room and the audio sources are
// set up only if not there yet, while timers and component references are taken afresh.
void AI::OnEnable() {
  GameObject& self = GetGameObject();
  NpcShared& shared = NpcShared::Of(GetWorld());
  // Phases are handed out in turn and wrap: counter values 0 to 17 give phases 0 to 17, and 18
  // gives 0 again.
  if (phaseIndex_ < 0) phaseIndex_ = shared.nextPhase++ % kPhases;
  myTransform = &self;
  upVec = Vec3::Up();
  startPosition = self.transform.Position();
  // Room for a sight cast through a crowd, taken here once rather than a little on the
  // frames the list first grows.
  if (hits.capacity() < kSightHitsRoom) hits.reserve(kSightHitsRoom);
  // Far enough back that the "attacked within 6 s" tests fail even at time zero: -16 + 6 is -10.
  attackedTime = -16;
  timeout = 0;
  // Makes the joke count as long over. With a 5 s clip this is -10, and CommandNPC's test against
  // -10 + 5 already fails at time zero.
  if (jokeFx) jokePlaying = -2 * jokeFx->length;
  // Lets SightRangeAndCollisions set up the ignored pairs again for the colliders collected below.
  collisionState = false;
  // Footsteps first, then the voice; made once and kept when the NPC is enabled again.
  auto makeSource = [&](float volume) {
    return self.AddComponentWith<AudioSource>([&](AudioSource& a) {
      a.volume = volume;
      a.spatialBlend = 1;
      a.pitch = 1;
      a.dopplerLevel = 0;
      a.rolloff = AudioRolloff::Linear;
      a.maxDistance = 10;
      a.playOnCreate = false;
    });
  };
  if (!footstepsFx) footstepsFx = makeSource(footStepVol);
  if (!vocalFx) vocalFx = makeSource(vocalVol);
  searchMask = kit::kMaskNpcSearch;
  if (!objectWithAnims) objectWithAnims = &self;
  GameObject& model = *objectWithAnims;
  if (useAnimator) {
    AnimatorComponent = model.GetComponent<Animator>();
  } else if (Animation* anim = model.GetComponent<Animation>()) {
    AnimationComponent = anim;
    anim->wrapMode = WrapMode::Loop;
    if (!IsCivilianModel(self))
      if (AnimationState* s = anim->State("shoot")) {
        s->wrapMode = WrapMode::Once;
        s->speed = shootAnimSpeed;
      }
    for (const char* n : {"idle", "walk", "run"})
      if (AnimationState* s = anim->State(n)) s->layer = -1;
    if (AnimationState* s = anim->State("walk")) s->speed = walkAnimSpeed;
    if (AnimationState* s = anim->State("run")) s->speed = runAnimSpeed;
    anim->Stop();
  }
  FindPlayer();
  attackComponent = self.GetComponent<kit::NpcAttack>();
  damageComponent = self.GetComponent<kit::DamageComponent>();
  agent = self.GetComponent<NavAgent>();
  if (NavAgent* a = agent.Get()) {
    a->speed = runSpeed;
    a->acceleration = 60;
  }
  // Cleared first, or a second enable would list each collider twice.
  colliders.clear();
  std::vector<Collider*> found;
  self.GetComponentsInChildren(found, true);
  for (Collider* c : found) colliders.emplace_back(c);
  attackRangeAmt = attackRange;
  if (Animator* an = AnimatorComponent.Get()) {
    an->SetBool("Idle", true);
    an->SetBool("Walk", false);
    an->SetBool("Run", false);
  } else if (Animation* anim = AnimationComponent.Get()) {
    anim->CrossFade("idle", 0.3f);
  }
  // A dead NPC that is enabled again gets its references back but no behaviour.
  if (state == NpcState::Dead) return;
  if (!spawned) {
    // Routines left from an earlier enable must go before SpawnNPC starts new ones, or two loops
    // would steer the same agent. Clearing phaseUsed_ gives the new loop its spread first wait.
    StopAllRoutines();
    phaseUsed_ = false;
    SpawnNPC();
  }
}

void AI::OnFirstFrame() {
  World& w = GetWorld();
  NPCMgrObj = NpcShared::Of(w).NpcManager();
  if (GameObject* m = NPCMgrObj.Get()) registryComponent = m->GetComponent<NPCRegistry>();
  if (NPCRegistry* r = registryComponent.Get()) r->Register(*this);
  if (!playerObj) FindPlayer();
  // The chance is the share that stays: with 0.25, a draw of 0.2 keeps the NPC and a draw of 0.6
  // destroys it. Registration has already happened by then, and OnDestroy undoes it.
  if (w.GetRandom().Value() > randomSpawnChance) GetGameObject().Destroy();
}

void AI::OnDestroy() {
  // The registry files NPCs by where they stand; a destroyed one must not stay filed.
  if (registeredIn_) registeredIn_->Unregister(*this);
}

void AI::OnDisable() {
  // If turning stayed true after a turn was cut short, AttackTarget would not start another
  // RotateTowards.
  turning = false;
  cancelRotate = false;
}

// Chooses the behaviour and starts its routines. StandWatch and Patrol also call it when
// huntPlayer is switched on during their loop, and end themselves right after so that only the
// hunt goes on.
void AI::SpawnNPC() {
  NavAgent* a = agent.Get();
  if (!a || !a->IsOnNavMesh()) {
    GetLog().Warning(
        "<color=red>NPC can't find Navmesh:</color> Please bake Navmesh for this scene or reposition NPC closer to "
        "navmesh.");
    return;
  }
  // CanSeeTarget does nothing during the first second after this time.
  spawnTime = Now();
  StartRoutine(PlayFootSteps());
  // Only for a model that is a separate object. If the model were the NPC itself, the yaw routine
  // would overwrite the rotation that RotateTowards sets.
  if (objectWithAnims.Get() != &GetGameObject()) StartRoutine(UpdateModelYaw());
  if (huntPlayer) {
    FindPlayer();
    // Any faction but 1 passes the test in CanSeeTarget that otherwise needs playerAttacked, so a
    // hunter treats the player as hostile at once.
    factionNum = 2;
    target = playerTransform;
    targetEyeHeight = PlayerAimHeight();
    attackRange = 2048;
    state = NpcState::Hunt;
    if (GameObject* p = playerTransform.Get()) {
      lastVisibleTargetPosition = p->transform.Position() + p->transform.Up() * targetEyeHeight;
      StartRoutine(AttackTarget());
      speedAmt = runSpeed;
      TravelToPoint(p->transform.Position());
    } else {
      StartRoutine(AttackTarget());
    }
    return;
  }
  kit::WaypointGroup* route = waypointGroup.Get();
  // firstWaypoint counts from 1: a value of 1 picks entry 0. Zero, or a number beyond the route,
  // gives no waypoint, and the NPC stands guard at its start position.
  int first = firstWaypoint - 1;
  GameObject* wp = (route && first >= 0 && first < static_cast<int>(route->wayPoints.size()))
                       ? route->wayPoints[static_cast<size_t>(first)].Get()
                       : nullptr;
  if (standWatch || !wp) {
    TravelToPoint(startPosition);
    StartRoutine(StandWatch());
    return;
  }
  curWayPoint = wp;
  speedAmt = runSpeed;
  startPosition = wp->transform.Position();
  TravelToPoint(startPosition);
  StartRoutine(Patrol());
}

void AI::TravelToPoint(Vec3 position) {
  // No travel while a shot is under way; Shoot has stopped the agent and sets attackFinished again
  // at its end.
  if (!attackFinished) return;
  NavAgent* a = agent.Get();
  if (!a) return;
  // The same goal with a path in hand needs no new plan; the agent keeps following it.
  if (!(a->HasPath() && (a->Destination() - position).SqrLength() < 0.01f)) a->SetDestination(position);
  a->Resume();
  a->speed = speedAmt;
  // Comes after the destination is set, because SetSpeed asks the agent whether it has a path and
  // shows a standing pose if not.
  SetSpeed(speedAmt);
}

// Sets the animation and the step interval to suit a speed; the agent's own speed is left to the
// caller. Without a path even a positive speed counts as standing.
void AI::SetSpeed(float speed) {
  NavAgent* a = agent.Get();
  bool path = a && a->HasPath();
  Animator* an = AnimatorComponent.Get();
  Animation* anim = AnimationComponent.Get();
  if (speed > walkSpeed && path) {
    if (an) {
      an->SetBool("Attacking", false);
      an->SetBool("Run", true);
      an->SetBool("Walk", false);
      an->SetBool("Idle", false);
      an->SetBool("Attacking", false);
    } else if (anim) {
      anim->CrossFade("run", 0.3f);
    }
    stepInterval = runStepTime;
  } else if (speed > 0 && path) {
    if (an) {
      an->SetBool("Attacking", false);
      an->SetBool("Walk", true);
      an->SetBool("Idle", false);
      an->SetBool("Run", false);
      an->SetBool("Attacking", false);
    } else if (anim) {
      anim->CrossFade("walk", 0.3f);
    }
    stepInterval = walkStepTime;
  } else {
    if (an) {
      // Idle is held back until the shot is finished and attackTime, set 2 s past the shot, has
      // gone by.
      if (attackFinished && attackTime < Now()) {
        an->SetBool("Idle", true);
        an->SetBool("Attacking", false);
      } else {
        an->SetBool("Idle", false);
      }
      an->SetBool("Walk", false);
      an->SetBool("Run", false);
    } else if (anim) {
      anim->CrossFade("idle", 0.3f);
    }
    // A negative interval parks PlayFootSteps and makes UpdateModelYaw turn towards idleYaw.
    stepInterval = -1;
  }
}

void AI::ChangeFaction(int factionChange) {
  factionNum = factionChange;
  // A target chosen under the old faction is not carried over.
  target = nullptr;
}

void AI::Die() {
  // A second call changes nothing. The Dead state also keeps OnEnable from starting the behaviour
  // again.
  if (state == NpcState::Dead) return;
  state = NpcState::Dead;
  StopAllRoutines();
  turning = false;
  // Stopping the routines can cut Shoot or RotateTowards off midway, so the flags they would have
  // reset at their end are reset here.
  attackFinished = true;
  target = nullptr;
  TargetAIComponent = nullptr;
  targetVisible = false;
  stepInterval = -1;
  if (NavAgent* a = agent.Get()) {
    a->Stop();
    a->SetEnabled(false);  // no longer pushes the living aside
  }
  if (NPCRegistry* r = registryComponent.Get()) r->Unregister(*this);
  SetEnabled(false);
}

// ---------------------------------------------------------------------------------------
// Points

Vec3 AI::EyePoint() const { return GetTransform().Position() + upVec * eyeHeight; }

// Uses the current targetEyeHeight whatever object is passed, so that height has to be changed
// together with target: PlayerAimHeight for the player, 0 for the lean object.
Vec3 AI::AimPointOf(GameObject& t) const { return t.transform.Position() + t.transform.Up() * targetEyeHeight; }

bool AI::TargetIsPlayer() const {
  GameObject* t = target.Get();
  return t && t == playerTransform.Get();
}

GameObject* AI::LeanObject() const {
  kit::MovementController* mc = movementController.Get();
  return mc ? mc->leanObj.Get() : nullptr;
}

bool AI::TargetIsLean() const {
  GameObject* t = target.Get();
  return t && t == LeanObject();
}

float AI::PlayerAimHeight() const {
  kit::MovementController* mc = movementController.Get();
  // A quarter of the capsule's height above the player's position: a capsule 2 units high gives
  // 0.5, the same as the fallback below.
  if (mc && mc->capsule) return mc->capsule->height * 0.25f;
  return 0.5f;
}

bool AI::ValidTarget() const {
  if (!target) return false;
  // The player and the lean object are accepted without an AI component; any other target needs
  // one that is enabled, so an NPC that has died fails here.
  if (TargetIsPlayer() || TargetIsLean()) return true;
  AI* t = TargetAIComponent.Get();
  return t && t->IsEnabled();
}

// ---------------------------------------------------------------------------------------
// Perception

void AI::CanSeeTarget() {
  const float now = Now();
  // Works in stages: drop a target that is gone, listen for the player and swap between player and
  // lean object, then cast a sight line to whatever target results. The outcome is left in
  // targetVisible, sightBlocked and the heard flags.
  if (now < spawnTime + 1) return;
  GameObject* t = target.Get();
  AI* tai = TargetAIComponent.Get();
  if ((tai && !tai->IsEnabled()) || (t && !t->ActiveInHierarchy())) {
    TargetAIComponent = nullptr;
    target = nullptr;
    targetVisible = false;
    heardTarget = false;
    return;
  }
  kit::MovementController* mc = movementController.Get();
  GameObject* player = playerTransform.Get();
  // Faction 1 leaves the player alone until playerAttacked is set.
  if ((factionNum != 1 || playerAttacked) && mc && mc->capsule && player) {
    const float q = PlayerAimHeight();
    const Vec3 playerPos = player->transform.Position();
    const float d = Distance(EyePoint(), playerPos + upVec * q);
    if (heardPlayer || huntPlayer) {
      if (huntPlayer) {
        target = player;
        targetEyeHeight = q;
      }
    } else {
      kit::WeaponInventory* inv = weaponInventory.Get();
      kit::Weapon* weapon = inv ? inv->CurrentWeapon() : nullptr;
      // Hearing needs the player in listenRange and a current target that is missing or already
      // the player, so gunfire does not pull the NPC away from another NPC it is fighting.
      if (now > mc->lastObjectDropTime + 2.5f && d < listenRange && (!target || TargetIsPlayer() || TargetIsLean()) &&
          weapon) {
        playerWeapon = weapon;
        // A loud shot can be noticed for 2 s: one begun at 10 s is heard by a step at 11.9 s but
        // not at 12 s. This is longer than the 0.3 s step, so a shot between two steps is not
        // missed.
        if (now < weapon->shootStartTime + 2 && !weapon->silentShots) {
          if (TargetIsLean()) {
            targetEyeHeight = 0;
            pursueTarget = true;
          } else {
            target = player;
            targetEyeHeight = q;
          }
          heardPlayer = true;
          // AttackTarget keeps searching until this time. The return leaves the sight test to the
          // next call.
          timeout = now + 6;
          return;
        }
      }
    }
    if (d < attackRangeAmt) {
      const float lean = std::fabs(mc->leanAmt);
      // When the player leans, the aim moves to the lean object, but only beyond 2 units and only
      // if the NPC was attacked in the last 6 s or has heard the player. At distance 5 a lean of
      // 0.4 switches over, and a lean of 0.05 switches back below.
      if (d > 2 && lean > 0.1f && TargetIsPlayer() && (now < attackedTime + 6 || heardPlayer)) {
        if (GameObject* leanObj = LeanObject()) {
          target = leanObj;
          targetEyeHeight = 0;
        }
      }
      if ((d < 2 || lean < 0.1f) && TargetIsLean()) {
        target = player;
        targetEyeHeight = q;
      }
    }
  }

  // Read again because the part above may have changed the target.
  t = target.Get();
  tai = TargetAIComponent.Get();
  const bool toPlayer = TargetIsPlayer(), toLean = TargetIsLean();
  if (!t || !(toPlayer || toLean || (tai && tai->IsEnabled()))) {
    targetVisible = false;
    return;
  }
  const Vec3 eye = EyePoint();
  targetPos = AimPointOf(*t);
  const Vec3 toTarget = targetPos - eye;
  targetDistance = toTarget.Length();
  // An eye exactly on the target gives a zero direction instead of a division by zero.
  targetDirection = targetDistance > 0 ? toTarget / targetDistance : Vec3::Zero();
  if (targetDistance > attackRangeAmt) {
    targetVisible = false;
    sightBlocked = true;
    return;
  }
  PhysicsWorld& physics = InstallPhysics(GetWorld());
  const float radius = agent ? agent->radius : 0.5f;
  GameObject& self = GetGameObject();
  // The sight line looks past the NPC's own parts and stops at anything else: the target
  // (seen) or what is in the way (blocked).
  auto onTarget = [t](const GameObject& g) { return &g == t || g.transform.IsChildOf(*t); };
  auto stops = [&](const RaycastHit& h) {
    const GameObject* g = h.gameObject;
    return g && (onTarget(*g) || !(g == &self || g->transform.IsChildOf(self)));
  };
  RaycastHit first;
  bool stopped = false;
  // The player and the lean object are tested with a thin sphere, other NPCs with a plain ray.
  // With an agent radius of 0.5 the spheres measure 0.175 and 0.05, so peeking needs a smaller
  // gap.
  const bool sphere = toPlayer || toLean;
  if (toPlayer)
    physics.SphereCastAll(eye, radius * 0.35f, targetDirection, targetDistance, searchMask, hits);
  else if (toLean)
    physics.SphereCastAll(eye, radius * 0.1f, targetDirection, targetDistance, searchMask, hits);
  else
    stopped = physics.RaycastFirst(eye, targetDirection, targetDistance, searchMask, stops, &first, hits);
  sightBlocked = false;

  if (!huntPlayer && now > timeout && now > attackedTime + 6 && toPlayer && !heardPlayer &&
      !(mc && mc->sprintActive)) {
    // The dot product of two unit vectors falls below -0.45 at about 117 degrees from straight
    // ahead. A player 120 degrees off (-0.5) goes unnoticed, one at 90 degrees (0) does not.
    // Sprinting, being heard, a recent attack or a running timeout lifts this blind zone.
    if (Dot(targetDirection, GetTransform().Forward()) < -0.45f) {
      playerIsBehind = true;
      sightBlocked = true;
      targetVisible = false;
      return;
    }
  }
  playerIsBehind = false;
  if (!sphere) {
    if (stopped && onTarget(*first.gameObject))
      attackHit = first;
    else if (stopped)
      sightBlocked = true;
  } else {
    // The first hit that is not part of this NPC decides, so the loop relies on the hits being
    // ordered from near to far.
    for (const RaycastHit& h : hits) {
      if (!stops(h)) continue;
      if (onTarget(*h.gameObject))
        attackHit = h;
      else
        sightBlocked = true;
      break;
    }
  }
  // A cast that met nothing at all also counts as a clear view, since sightBlocked was reset after
  // the cast.
  if (!sightBlocked) {
    targetVisible = true;
    pursueTarget = toLean;
    return;
  }
  // Shoot sets attackTime 2 s ahead, so a value above now means the target NPC fired within the
  // last 2 s. It is then heard through the obstacle if it is within listenRange.
  if (tai && !huntPlayer && tai->attackTime > now &&
      Distance(GetTransform().Position(), t->transform.Position()) < listenRange) {
    heardTarget = true;
    timeout = now + 6;
  }
  targetVisible = false;
}

void AI::SearchTarget(Vec3) {
  if (!attackFinished) return;
  if (!ValidTarget()) {
    damaged = false;
    timeout = 0;
    return;
  }
  if (huntPlayer) return;
  // Heads for where the target is now, not for where it was last seen. Hunters return above
  // because AttackTarget steers them itself.
  speedAmt = runSpeed;
  TravelToPoint(target->transform.Position());
}

// ---------------------------------------------------------------------------------------
// Guard and patrol

bool AI::AttackCondition() const { return (target && targetVisible) || heardPlayer || heardTarget; }

void AI::SightRangeAndCollisions(float now) {
  // The range grows sixfold for 6 s after attackedTime: an attackRange of 10 becomes 60, enough to
  // answer a distant shooter.
  attackRangeAmt = now < attackedTime + 6 ? attackRange * 6 : attackRange;
  if (!collisionState) {
    GameObject* p = playerObj.Get();
    kit::MovementController* mc = movementController.Get();
    CapsuleCollider* cap = mc ? mc->capsule.Get() : nullptr;
    // Tried again on each step until the player and its capsule exist, then done once for this
    // enable.
    if (p && p->ActiveInHierarchy() && cap) {
      PhysicsWorld& physics = InstallPhysics(GetWorld());
      for (const Ref<Collider>& c : colliders)
        if (Collider* col = c.Get()) physics.IgnoreCollision(*col, *cap);
      collisionState = true;
    }
  }
}

void AI::IdlePose() {
  if (Animator* an = AnimatorComponent.Get()) {
    an->SetBool("Idle", attackFinished && attackTime < Now());
    an->SetBool("Walk", false);
    an->SetBool("Run", false);
  } else if (Animation* anim = AnimationComponent.Get()) {
    anim->CrossFade("idle", 0.3f);
  }
}

void AI::StandStill() {
  speedAmt = 0;
  if (NavAgent* a = agent.Get()) a->Stop();
  SetSpeed(0);
  IdlePose();
}

void AI::FollowStep(float now) {
  GameObject* p = playerTransform.Get();
  if (!p) {
    StandStill();
    return;
  }
  const Vec3 pp = p->transform.Position();
  const float d = Distance(GetTransform().Position(), pp);
  if (d > pickNextDestDist) {
    // With pickNextDestDist at 2.5 the NPC runs beyond 5 units, walks between 2.5 and 5, and stops
    // at 2.5 or less. It slows to a walk only 2 s after the last running step, so hovering around
    // 5 units does not flip the gait.
    if (d > 2 * pickNextDestDist) {
      speedAmt = runSpeed;
      lastRunTime = now;
    } else if (now > lastRunTime + 2) {
      speedAmt = walkSpeed;
    }
    TravelToPoint(pp);
  } else {
    StandStill();
  }
}

float AI::FirstWait() {
  // Only the first call is shortened: phase 0 waits the full 0.3 s, phase 9 waits 0.15 s and phase
  // 17 about 0.017 s. A StandWatch that takes over from Patrol therefore gets the normal step.
  if (phaseUsed_) return kStep;
  phaseUsed_ = true;
  // Spread the NPCs' steps over the frames of a step: each waits less the first time.
  return kStep * (1.0f - static_cast<float>(phaseIndex_ < 0 ? 0 : phaseIndex_) / kPhases);
}

Routine AI::StandWatch() {
  state = NpcState::Guard;
  float wait = FirstWait();
  for (;;) {
    float now = Now();
    if (huntPlayer) {
      SpawnNPC();
      co_return;
    }
    SightRangeAndCollisions(now);
    CanSeeTarget();
    if (AttackCondition()) {
      state = NpcState::Attack;
      co_await Run(AttackTarget());
      state = NpcState::Guard;
      // The fight may have lasted many seconds, so the time from before it is stale.
      now = Now();
    } else if (NPCRegistry* r = registryComponent.Get()) {
      r->FindClosestTarget(GetGameObject(), *this, GetTransform().Position(), attackRangeAmt, factionNum);
    }
    followed = followPlayer;
    // The NPC holds its ground until 2 s after its last shot, then goes back to its post or to the
    // player.
    if (now > attackTime) {
      // A move order comes before following, and is run rather than walked.
      if (!followPlayer || orderedMove) {
        if (Distance(GetTransform().Position(), startPosition) > pickNextDestDist) {
          speedAmt = orderedMove ? runSpeed : walkSpeed;
          TravelToPoint(startPosition);
        } else {
          StandStill();
        }
      } else {
        FollowStep(now);
      }
    }
    co_await Seconds(wait);
    wait = kStep;
  }
}

Routine AI::Patrol() {
  state = NpcState::Patrol;
  float wait = FirstWait();
  for (;;) {
    float now = Now();
    if (huntPlayer) {
      SpawnNPC();
      co_return;
    }
    GameObject* wp = curWayPoint.Get();
    kit::WaypointGroup* route = waypointGroup.Get();
    int n = -1;
    if (wp && route)
      for (size_t i = 0; i < route->wayPoints.size(); ++i)
        if (route->wayPoints[i].Get() == wp) n = static_cast<int>(i);
    if (!wp || !route || n < 0) {
      StartRoutine(StandWatch());
      co_return;
    }
    const Vec3 w = wp->transform.Position();
    const float d = Distance(w, GetTransform().Position());
    const int count = static_cast<int>(route->wayPoints.size());
    bool end = false;
    if (patrolOnce && n == count - 1) {
      end = d < pickNextDestDist;
    } else if (d < pickNextDestDist) {
      if (count == 1) {
        end = true;
      } else {
        // The new waypoint counts from the next step; w and d still describe the one just reached.
        curWayPoint = PickNextWaypoint(wp, n);
        if (spawned) walkOnPatrol = true;
      }
    }
    if (end) {
      speedAmt = 0;
      // StandWatch returns to startPosition, so the guard post becomes the last waypoint.
      startPosition = w;
      StartRoutine(StandWatch());
      co_return;
    }
    SightRangeAndCollisions(now);
    CanSeeTarget();
    if (AttackCondition()) {
      state = NpcState::Attack;
      co_await Run(AttackTarget());
      state = NpcState::Patrol;
    } else {
      if (NPCRegistry* r = registryComponent.Get())
        r->FindClosestTarget(GetGameObject(), *this, GetTransform().Position(), attackRangeAmt, factionNum);
      followed = followPlayer;
      if (now > attackTime) {
        // An order alone leads to startPosition and ends in guarding; following alone tracks the
        // player. With neither or both set, the route goes on.
        if (orderedMove && !followPlayer) {
          if (Distance(GetTransform().Position(), startPosition) > pickNextDestDist) {
            speedAmt = runSpeed;
            TravelToPoint(startPosition);
          } else {
            StandStill();
            StartRoutine(StandWatch());
            co_return;
          }
        } else if (followPlayer && !orderedMove) {
          FollowStep(now);
        } else {
          speedAmt = walkOnPatrol ? walkSpeed : runSpeed;
          TravelToPoint(w);
        }
      }
    }
    co_await Seconds(wait);
    wait = kStep;
  }
}

// Walks the route to and fro: with three points the entries run 0, 1, 2, 1, 0, 1. The caller
// handles a route of one point; an index outside the route gives null, which Patrol answers by
// standing guard.
GameObject* AI::PickNextWaypoint(GameObject*, int curWaypointNumber) {
  kit::WaypointGroup* route = waypointGroup.Get();
  if (!route || route->wayPoints.empty()) return nullptr;
  const int c = static_cast<int>(route->wayPoints.size());
  auto entry = [&](int i) { return i >= 0 && i < c ? route->wayPoints[static_cast<size_t>(i)].Get() : nullptr; };
  if (countBackwards) {
    if (curWaypointNumber != 0) return entry(curWaypointNumber - 1);
    countBackwards = false;
    return entry(1);
  }
  if (curWaypointNumber < c - 1) return entry(curWaypointNumber + 1);
  countBackwards = true;
  return entry(curWaypointNumber - 1);
}

// ---------------------------------------------------------------------------------------
// Footsteps and model yaw

Routine AI::PlayFootSteps() {
  for (;;) {
    AudioSource* fx = stepInterval > 0 && !footSteps.empty() ? footstepsFx.Get() : nullptr;  // standing: no look
    if (fx && NpcShared::Of(GetWorld()).InHearing(GetTransform().Position(), fx->maxDistance)) {
      fx->pitch = 1;
      fx->volume = footStepVol;
      // The index is valid only if the integer Range leaves out its upper bound.
      fx->clip = footSteps[static_cast<size_t>(GetWorld().GetRandom().Range(0, static_cast<int>(footSteps.size())))];
      fx->Play();
    }
    if (stepInterval > 0)
      co_await Seconds(stepInterval);
    else
      co_await WhenPositive(stepInterval);  // standing: nothing to do until it walks again
  }
}

Routine AI::UpdateModelYaw() {
  for (;;) {
    const float goal = stepInterval > 0 ? movingYaw : idleYaw;
    // Turns at 180 degrees per second whatever the frame rate, so a change of 45 degrees takes a
    // quarter of a second.
    yawAmt = MoveTowards(yawAmt, goal, 180.0f * Clock().deltaTime);
    if (GameObject* m = objectWithAnims.Get()) m->transform.localRotation = Quat::Euler(0, yawAmt, 0);
    co_await NextFrame();
  }
}

// ---------------------------------------------------------------------------------------
// Attack

void AI::PlayVoice(const ClipRef& clip, float volume) {
  AudioSource* v = vocalFx.Get();
  if (!v || !clip) return;
  v->clip = clip;
  v->volume = volume;
  v->pitch = GetWorld().GetRandom().Range(0.94f, 1.0f);
  v->spatialBlend = 1;
  v->Play();
}

Routine AI::AttackTarget() {
  Random& rng = GetWorld().GetRandom();
  for (;;) {
    // Holds any fight back during the first second of the level.
    if (GetTime().TimeSinceLevelLoad() < 1) co_await Seconds(1);
    float now = Now();
    AI* tai = TargetAIComponent.Get();
    if (!target || (tai && !tai->IsEnabled() && !huntPlayer)) {
      // The heard flags alone satisfy AttackCondition, so if they stayed set the waiting loop
      // would enter this routine again at its next step.
      heardPlayer = heardTarget = false;
      damaged = false;
      TargetAIComponent = nullptr;
      timeout = 0;
      co_return;
    }
    // When alert sounds exist, a taunt has to wait until the alert has been played. The alert also
    // sets lastTauntTime, so tauntDelay counts from it.
    if (now > lastTauntTime + tauntDelay && rng.Value() < tauntChance && (alertTaunt || alertSnds.empty()) &&
        !tauntSnds.empty()) {
      PlayVoice(tauntSnds[static_cast<size_t>(rng.Range(0, static_cast<int>(tauntSnds.size())))], tauntVol);
      lastTauntTime = now;
    }
    if (!alertTaunt && !alertSnds.empty()) {
      PlayVoice(alertSnds[static_cast<size_t>(rng.Range(0, static_cast<int>(alertSnds.size())))], alertVol);
      lastTauntTime = now;
      alertTaunt = true;
    }
    const float d = Distance(GetTransform().Position(), target->transform.Position());
    if (huntPlayer) {
      target = playerTransform;
      speedAmt = runSpeed;
      if (GameObject* p = playerTransform.Get()) TravelToPoint(p->transform.Position());
    } else {
      if (heardPlayer && (TargetIsPlayer() || TargetIsLean())) {
        speedAmt = runSpeed;
        SearchTarget();
      }
      if (heardTarget) {
        speedAmt = runSpeed;
        SearchTarget();
      }
      // Out of range ends the fight for everyone but a hunter, and the calling loop goes on with
      // its guard or patrol.
      if (d > attackRangeAmt) {
        target = nullptr;
        speedAmt = walkSpeed;
        co_return;
      }
    }
    // A hunter's target was just copied from playerTransform, which may be empty.
    if (!target) co_return;
    GameObject* lean = LeanObject();
    lastVisibleTargetPosition = pursueTarget && lean ? lean->transform.Position() : AimPointOf(*target);
    CanSeeTarget();
    if (targetVisible) {
      // Each sighting buys 6 more seconds: a target last seen at 20 s is searched for until 26 s.
      timeout = now + 6;
      if (d >= shootRange) {
        if (!huntPlayer) SearchTarget();
      } else {
        // One turn at a time; the running one follows the moving target by itself.
        if (!turning) StartRoutine(RotateTowards(lastVisibleTargetPosition, 20, 2, true));
        speedAmt = 0;
        SetSpeed(0);
        if (NavAgent* a = agent.Get()) a->speed = 0;
      }
      speedAmt = runSpeed;
      Vec3 flat = lastVisibleTargetPosition - EyePoint();
      // Height is left out of the firing angle. A target 3 units ahead and 4 up would otherwise
      // measure about 53 degrees instead of 0.
      flat.y = 0;
      const float a = Angle(GetTransform().Forward(), flat);
      if (d < shootRange && a < shootAngle) {
        if (attackFinished) {
          // Waits for the whole shot, including its recovery. The continue skips the wait at the
          // bottom, as the step has been waited here.
          co_await Run(Shoot());
          co_await Seconds(kStep);
          continue;
        }
        speedAmt = 0;
        SetSpeed(0);
        if (NavAgent* ag = agent.Get()) ag->Stop();
      }
    } else if (!huntPlayer && attackFinished) {
      if (now >= timeout) {
        // Clearing alertTaunt lets the next fight open with an alert sound again.
        heardTarget = heardPlayer = alertTaunt = false;
        speedAmt = 0;
        SetSpeed(0);
        if (NavAgent* ag = agent.Get()) ag->Stop();
        target = nullptr;
        co_return;
      }
      speedAmt = runSpeed;
      SetSpeed(runSpeed);
      SearchTarget();
    }
    co_await Seconds(kStep);
  }
}

Routine AI::Shoot() {
  attackFinished = false;
  Animator* an = AnimatorComponent.Get();
  Animation* anim = AnimationComponent.Get();
  const bool noShootClip = IsCivilianModel(GetGameObject());
  if (an) {
    an->SetBool("Idle", false);
    an->SetBool("Walk", false);
    an->SetBool("Run", false);
    an->SetBool("Attacking", true);
  } else if (anim && !noShootClip) {
    anim->CrossFade("shoot", 0.3f);
  }
  speedAmt = 0;
  // attackFinished is already false, so SetSpeed keeps Idle off and does not touch the Attacking
  // flag set above.
  SetSpeed(0);
  if (NavAgent* a = agent.Get()) a->Stop();
  co_await Seconds(delayShootTime);
  // The target may have been lost during the delay; then nothing is fired, but the recovery below
  // still runs and frees attackFinished.
  if (kit::NpcAttack* gun = attackComponent.Get(); gun && target) {
    // The gun aims where the behaviour looks: an NPC, the player's peek, or the player.
    if (TargetAIComponent) {
      gun->aimTarget = target;
      gun->aimHeight = targetEyeHeight;
    } else if (TargetIsLean()) {
      gun->aimTarget = target;
      gun->aimHeight = 0;
    } else {
      gun->aimTarget = nullptr;
      gun->aimHeight = -1;
    }
    gun->Fire();
  }
  if (cancelAttackTaunt)
    if (AudioSource* v = vocalFx.Get()) v->Stop();
  // This 2 s mark delays the return to post and the idle pose, and lets an NPC that targets this
  // one hear it.
  attackTime = Now() + 2;
  Random& rng = GetWorld().GetRandom();
  float wait;
  if (an) {
    // With a delay of 0.1 and a shotDuration of 0.4 the wait lies between 0.5 and 1.25 s. The
    // other branch adds the length of the shoot clip and takes its spread from randShotDelay.
    wait = delayShootTime + rng.Range(shotDuration, shotDuration + 0.75f);
  } else {
    const AnimationState* s = anim && !noShootClip ? anim->State("shoot") : nullptr;
    wait = (s ? s->Length() : 0) + delayShootTime + rng.Range(shotDuration, shotDuration + randShotDelay);
  }
  co_await Seconds(wait);
  attackFinished = true;
  if (an) an->SetBool("Attacking", false);
}

// Turns a little each frame until turnTimer runs out or cancelRotate is set. The position passed
// in is only a starting value: the lean object or a live target replaces it each frame.
Routine AI::RotateTowards(Vec3 position, float rotationSpeed, float turnTimer, bool attacking) {
  const float start = Now();
  SetSpeed(0);
  if (NavAgent* a = agent.Get()) a->Stop();
  while (Now() < start + turnTimer && !cancelRotate) {
    turning = true;
    Vec3 aim;
    GameObject* lean = LeanObject();
    AI* tai = TargetAIComponent.Get();
    if (pursueTarget && lean) {
      position = lean->transform.Position();
      aim = lastVisibleTargetPosition;
    } else if (attacking && target && (TargetIsPlayer() || (tai && tai->IsEnabled()))) {
      aim = AimPointOf(*target);
      lastVisibleTargetPosition = aim;
    } else {
      aim = position;
      lastVisibleTargetPosition = aim;
    }
    Transform& tr = GetTransform();
    const Vec3 v = aim - tr.Position();
    if (v.x == 0 || v.z == 0) break;
    // A turn that has reached its heading meets the same numbers frame after frame: the
    // result is the last one, without the trigonometry (the same bits in, the same bits out).
    const TurnStep in{tr.Rotation(), v.x, v.z, rotationSpeed * Clock().deltaTime};
    if (std::memcmp(&in, &lastTurn_, sizeof in) != 0) {
      const Quat look = Quat::LookRotation(Vec3(v.x, 0, v.z));
      const Quat r = Slerp(in.from, look, in.step);
      lastTurn_ = in;
      // Only the yaw is kept, so the body stays upright.
      lastTurned_ = Quat::Euler(0, r.EulerAngles().y, 0);
    }
    // The rotation it has already is no move: without a parent (the local value is then the
    // rotation read above, bit for bit) the write and its look at the local value, another
    // cache line of the transform, are left out.
    if (tr.Parent() || !(lastTurned_ == in.from)) tr.SetRotation(lastTurned_);
    co_await NextFrame();
  }
  cancelRotate = false;
  turning = false;
}

// ---------------------------------------------------------------------------------------
// Commands

void AI::CommandNPC() {
  const float now = Now();
  Random& rng = GetWorld().GetRandom();
  const bool jokeOn = jokeFx && now <= jokePlaying + jokeFx->length;
  auto reply = [&](const ClipRef& a, const ClipRef& b) {
    if ((!a && !b) || jokeOn) return;
    const ClipRef& pick = rng.Value() > 0.5f ? a : b;
    if (!pick) return;
    if (AudioSource* v = vocalFx.Get()) {
      v->clip = pick;
      v->pitch = rng.Range(0.94f, 1.0f);
      v->spatialBlend = 1;
      v->Play();
    }
  };
  // Commands closer together than half a second are ignored here, though the joke counter below
  // still sees them.
  if (factionNum == 1 && followOnUse && now > commandedTime + 0.5f) {
    cancelRotate = false;
    orderedMove = false;
    commandedTime = now;
    GameObject* p = playerTransform.Get();
    if (attackFinished && !turning && p) StartRoutine(RotateTowards(p->transform.Position(), 10, 2, false));
    if (followPlayer) {
      reply(stayFx1, stayFx2);
      // Told to stay, the NPC takes the present spot as its post, so StandWatch does not walk it
      // back to the old one.
      startPosition = GetTransform().Position();
      followPlayer = false;
    } else {
      reply(followFx1, followFx2);
      followPlayer = true;
    }
  }
  if (jokeFx && factionNum == 1 && followOnUse) {
    if (jokeCount == 0) talkedTime = now;
    // Counts uses that follow each other within half a second. With jokeActivate at 3 the first
    // three return here and the fourth plays the joke; a longer pause sets the count back to 0.
    if (now < talkedTime + 0.5f) {
      talkedTime = now;
      jokeCount += 1;
      if (jokeCount <= jokeActivate) return;
      const ClipRef& joke = (jokeFx2 && !(rng.Value() > 0.5f)) ? jokeFx2 : jokeFx;
      if (AudioSource* v = vocalFx.Get()) {
        v->clip = joke;
        v->pitch = rng.Range(0.94f, 1.0f);
        v->spatialBlend = 1;
        v->Play();
      }
      // From here until the length of jokeFx has passed, reply stays silent so that it does not
      // cut the joke off.
      jokePlaying = now;
      jokeCount = 0;
    } else {
      jokeCount = 0;
    }
  }
}

// Only records the order; the guard or patrol loop acts on it at a later step. With runToPos the
// move is run and StandWatch puts it before following.
void AI::GoToPosition(Vec3 position, bool runToPos) {
  cancelRotate = true;
  orderedMove = runToPos;
  startPosition = position;
}

}  // namespace ct::game
